#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "framework/core/json.hpp"

namespace orvane_hub::commands {

// Where the hub runs, for the About panel: the system it was built for, the running system's
// version and the hub's own version.
struct Target {
    std::string os;
    std::string arch;
    std::string os_version;
    std::string hub_version;

    // One compact object with the keys "os", "arch", "os_version", "hub_version", in that order.
    framework::Json to_json() const;
};

// Reads the system version anew at every call, under the build's tool root.
Target get_platform();

// The same under another root of the system files and tools (tests).
Target get_platform_under(const std::filesystem::path& root);

// The system's product version text: "ProductVersion" of the system version property list, else
// the word after "ProductVersion:" in the output of `sw_vers`; none when neither gives one.
std::optional<std::string> product_version(const std::filesystem::path& root);

// The version as "os_version": three numbers joined by "." when the text reads as numbers (missing
// parts count as 0), the text unchanged when it does not, "Unknown" when there is none.
std::string os_version_from(const std::optional<std::string>& product_version);

} // namespace orvane_hub::commands
