#pragma once

#include <filesystem>
#include <string_view>

#include "app/src/downloads/install/install_paths.hpp"

namespace orvane_hub::downloads::install::moonbase {

// The plug-in folder of a bundle format: Components for exactly "au", VST3 for every other value.
const std::filesystem::path& destination_for(const InstallPaths& paths, std::string_view format) noexcept;

} // namespace orvane_hub::downloads::install::moonbase
