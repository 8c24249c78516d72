#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/downloads/install/moonbase/package_checks.hpp"

namespace orvane_hub::downloads::install {

// Process names (lower case) that mark a running audio host, matched as substrings.
inline constexpr std::array<std::string_view, 11> AUDIO_HOST_NAMES {
    "fl studio", "ableton live", "logic pro", "garageband", "cubase", "nuendo",
    "studio one", "bitwig", "reaper", "auhostingservice", "audiopluginhost",
};

// Whether one line of the process list ("/bin/ps -axo comm=") names an audio host: by the
// executable's base name, or by the application folder it runs from.
bool host_process(std::string_view line);

// Whether a "pkgutil --check-signature" report shows a package signed for distribution with the
// maker's Developer ID Installer certificate.
bool package_signature_ok(std::string_view report);

// The checks as macOS answers them: its command-line tools, started at their fixed paths below
// the tool root (empty in a release build; a folder of stand-ins in tests and the demo). Tool output
// is read only for the decision and never kept.
class MacChecks final : public moonbase::PackageChecks {
public:
    MacChecks();
    explicit MacChecks(std::filesystem::path tool_root);

    std::expected<void, HubError> idle(const std::filesystem::path& dest) const override;
    std::expected<void, HubError> signature(const std::filesystem::path& bundle) const override;
    std::expected<void, HubError> package(const std::filesystem::path& pkg) const override;
    std::expected<void, HubError> expand(const std::filesystem::path& pkg,
                                         const std::filesystem::path& dest) const override;
    std::optional<std::string> version(const std::filesystem::path& bundle) const override;

    // `tool` is a macOS absolute path such as "/usr/bin/ditto".
    std::filesystem::path tool(std::string_view tool) const;

private:
    std::string m_tool_root;
};

} // namespace orvane_hub::downloads::install
