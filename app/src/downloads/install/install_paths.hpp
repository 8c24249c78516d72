#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/hub_error.hpp"

namespace framework {
class AppHandle;
}

namespace orvane_hub::downloads::install {

// The folders of one install or installation-state request. Rebuilt for every request and never
// cached, so that a permission changed on disk takes effect at the next request.
struct InstallPaths {
    std::filesystem::path home_dir;       // root of every walk
    std::filesystem::path vst3_dir;       // home/Library/Audio/Plug-Ins/VST3
    std::filesystem::path components_dir; // home/Library/Audio/Plug-Ins/Components (Audio Units)
    std::filesystem::path receipts_dir;   // data folder/plugin-installations
    std::filesystem::path backups_dir;    // data folder/plugin-install-backups (expansions, backups, downloads)

    // Secures (and creates where missing) the VST3, receipts, backups and Components folders, in
    // that order; the first failure is returned.
    std::expected<void, HubError> ensure_set() const;

    friend bool operator==(const InstallPaths&, const InstallPaths&) = default;
};

// Builds the folders of a request from the resolved home folder and the framework's application
// data folder (each absent when it could not be resolved), and secures every folder but Components
// from the home folder down. The home folder must be absolute and the data folder must lie inside
// its "Library/Application Support", else "INSTALL_STORAGE"; a failed walk gives its own code.
std::expected<InstallPaths, HubError> paths_for(const std::optional<std::filesystem::path>& home,
                                                const std::optional<std::filesystem::path>& data_dir);

// The same for the running application: the home folder as above, and the data folder from the
// framework's path resolver.
std::expected<InstallPaths, HubError> paths_for(const framework::AppHandle& app);

} // namespace orvane_hub::downloads::install
