#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/src/downloads/install/platform_checks.hpp"
#include "platform/hub_error.hpp"

namespace orvane_hub::downloads::install::moonbase {

// The checks of an installer package and of its bundles, on top of the platform's.
class PackageChecks : public PlatformChecks {
public:
    // The package at `pkg` is signed with the maker's installer certificate and accepted for
    // installation (notarised).
    virtual std::expected<void, HubError> package(const std::filesystem::path& pkg) const = 0;

    // Expands `pkg` into `dest`, a folder that does not exist yet.
    virtual std::expected<void, HubError> expand(const std::filesystem::path& pkg,
                                                 const std::filesystem::path& dest) const = 0;

    // The bundle's CFBundleShortVersionString, when it can be read and has the form of a version.
    virtual std::optional<std::string> version(const std::filesystem::path& bundle) const = 0;
};

} // namespace orvane_hub::downloads::install::moonbase
