/*
 * Defines the fixed update errors, each with a code for the front end to match and a message for
 * the user, and writes an error as a JSON object of the two.
 */
#include "app/src/updates/update_error.hpp"

namespace orvane_hub::updates {

const UpdateError UpdateError::UNAVAILABLE { "HUB_UPDATE_UNAVAILABLE",
                                             "Could not check hub updates. Check your connection and try again." };
const UpdateError UpdateError::STALE { "HUB_UPDATE_STALE", "Check for hub updates again before installing." };
const UpdateError UpdateError::DOWNLOAD_FAILED {
    "HUB_UPDATE_DOWNLOAD_FAILED", "The hub update could not be downloaded and verified. Your current hub is unchanged."
};
const UpdateError UpdateError::INSTALL_FAILED { "HUB_UPDATE_INSTALL_FAILED",
                                                "The hub update could not be installed. Reopen the hub and try again." };
// Its code has no hub-update prefix. `serialized_check` treats this error specially: the result is
// not kept in the memo and the memo's start time is cleared.
const UpdateError UpdateError::OPERATIONS_BUSY { "OPERATIONS_BUSY",
                                                 "Finish the current plugin operation before updating the hub." };

framework::Json UpdateError::to_json() const
{
    // Both fields are copied into strings, so the JSON owns its text.
    return framework::Json { { "code", std::string(m_code) }, { "message", std::string(m_message) } };
}

} // namespace orvane_hub::updates
