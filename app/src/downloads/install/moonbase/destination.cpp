/*
 * Returns a reference into `paths`, so the result is valid only while `paths` lives.
 */
#include "app/src/downloads/install/moonbase/destination.hpp"

namespace orvane_hub::downloads::install::moonbase {

const std::filesystem::path& destination_for(const InstallPaths& paths, std::string_view format) noexcept
{
    return format == "au" ? paths.components_dir : paths.vst3_dir;
}

} // namespace orvane_hub::downloads::install::moonbase
