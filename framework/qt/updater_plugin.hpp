#pragma once

#include <filesystem>

#include "framework/qt/app.hpp"

namespace framework::qt {

// The self-updater: reads its settings from the configuration record and registers them as
// framework::updater::Settings, from which an updater is built for each check. The folder it
// replaces is the application's own (see framework::updater::application_folder); at the start it
// removes what an install left beside that folder.
class UpdaterPlugin final : public Plugin {
public:
    // `extra_roots_file`: a PEM file trusted in addition to the system's trust store (empty: none).
    explicit UpdaterPlugin(std::filesystem::path extra_roots_file = {}) : m_extra_roots_file(std::move(extra_roots_file)) {}
    std::string name() const override { return "updater"; }
    std::expected<PluginStart, std::string> initialize(App& app) override;

private:
    std::filesystem::path m_extra_roots_file;
};

} // namespace framework::qt
