#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/src/updates/update_error.hpp"
#include "framework/core/json.hpp"

namespace orvane_hub::updates {

// An offered hub update as the front end sees it.
struct HubUpdate {
    std::string id;
    std::string version;
    std::optional<std::string> notes;

    framework::Json to_json() const;
    bool operator==(const HubUpdate&) const = default;
};

// Payload of "hub:updates-checked": at most one of the two is set; neither means nothing is offered.
struct Checked {
    std::optional<HubUpdate> candidate;
    std::optional<UpdateError> error;

    framework::Json to_json() const;
};

// Payload of "hub:update".
struct Progress {
    enum class Phase { Downloading, Installing };
    Phase phase;
    std::uint64_t downloaded_bytes;
    std::optional<std::uint64_t> total_bytes;

    framework::Json to_json() const;
};

} // namespace orvane_hub::updates
