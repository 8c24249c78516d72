/*
 * Turns the update payloads into JSON for the front end. An absent optional is written as null
 * instead of having its key left out, so every object always carries all of its keys.
 */
#include "app/src/updates/hub_update.hpp"

namespace orvane_hub::updates {

using framework::Json;

Json HubUpdate::to_json() const
{
    return Json { { "id", id }, { "version", version }, { "notes", notes ? Json(*notes) : Json(nullptr) } };
}

Json Checked::to_json() const
{
    return Json { { "candidate", candidate ? candidate->to_json() : Json(nullptr) },
                  { "error", error ? error->to_json() : Json(nullptr) } };
}

Json Progress::to_json() const
{
    // Any phase other than Downloading is written as "installing".
    return Json { { "phase", phase == Phase::Downloading ? "downloading" : "installing" },
                  { "downloaded_bytes", downloaded_bytes },
                  { "total_bytes", total_bytes ? Json(*total_bytes) : Json(nullptr) } };
}

} // namespace orvane_hub::updates
