#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The user's home folder: "HOME" when set and not empty, else the home folder of the process's real
// user in the user database when that is not empty, else none. A relative "HOME" is returned as it
// is; callers that need an absolute folder refuse it themselves.
std::optional<std::filesystem::path> home_folder();

} // namespace platform
