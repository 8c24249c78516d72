#pragma once

#include <expected>
#include <filesystem>

#include "platform/hub_error.hpp"

namespace orvane_hub::downloads::install {

// What the engine asks the operating system about places and bundles. The only real answer is
// `MacChecks`; tests may stand in their own.
class PlatformChecks {
public:
    virtual ~PlatformChecks() = default;

    // Nothing uses `dest`, the folder a bundle is about to occupy (it may not exist): no audio host
    // runs and no process holds a file under it.
    virtual std::expected<void, HubError> idle(const std::filesystem::path& dest) const = 0;

    // The bundle folder at `bundle` is signed by the maker.
    virtual std::expected<void, HubError> signature(const std::filesystem::path& bundle) const = 0;
};

} // namespace orvane_hub::downloads::install
