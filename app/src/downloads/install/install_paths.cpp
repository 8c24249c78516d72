/*
 * Derives the plug-in and bookkeeping folders of one request from the home folder and the
 * application data folder. It rejects a relative home, or a data folder outside the home's
 * Application Support, and secures each folder through secure_directory starting from the home
 * folder. paths_for secures every folder but Components; ensure_set later secures all four,
 * Components last.
 */
#include "app/src/downloads/install/install_paths.hpp"

#include <algorithm>

#include "app/src/downloads/install/secure_directory.hpp"
#include "framework/core/app_handle.hpp"

namespace orvane_hub::downloads::install {

namespace {

// Whether `path` begins with all the components of `prefix`.
bool inside(const std::filesystem::path& path, const std::filesystem::path& prefix)
{
    // True when the prefix has no more components than the path and each prefix component equals
    // the path's component at the same place.
    const auto parts = path_components(path);
    const auto prefix_parts = path_components(prefix);
    return parts.size() >= prefix_parts.size() && std::equal(prefix_parts.begin(), prefix_parts.end(), parts.begin());
}

} // namespace

std::expected<InstallPaths, HubError> paths_for(const std::optional<std::filesystem::path>& home,
                                                const std::optional<std::filesystem::path>& data_dir)
{
    if (!home || !data_dir)
        return std::unexpected(HubError::INSTALL_STORAGE);
    if (!home->is_absolute() || !inside(*data_dir, *home / "Library/Application Support"))
        return std::unexpected(HubError::INSTALL_STORAGE);

    InstallPaths paths {
        .home_dir = *home,
        .vst3_dir = *home / "Library/Audio/Plug-Ins/VST3",
        .components_dir = *home / "Library/Audio/Plug-Ins/Components",
        .receipts_dir = *data_dir / "plugin-installations",
        .backups_dir = *data_dir / "plugin-install-backups",
    };
    // Components is left to ensure_set: an installation-state request never creates it.
    for (const auto* dir : { &paths.vst3_dir, &paths.receipts_dir, &paths.backups_dir })
        if (auto secured = secure_directory(paths.home_dir, *dir); !secured)
            return std::unexpected(secured.error());
    return paths;
}

std::expected<InstallPaths, HubError> paths_for(const framework::AppHandle& app)
{
    auto data_dir = app.path().app_local_data_dir();
    // Only the value of the resolved data folder is passed on; when it could not be resolved, the
    // request fails with INSTALL_STORAGE.
    return paths_for(app.path().home_dir(), data_dir ? std::optional(*data_dir) : std::nullopt);
}

std::expected<void, HubError> InstallPaths::ensure_set() const
{
    for (const auto* dir : { &vst3_dir, &receipts_dir, &backups_dir, &components_dir })
        if (auto secured = secure_directory(home_dir, *dir); !secured)
            return secured;
    return {};
}

} // namespace orvane_hub::downloads::install
