#include "framework/qt/updater_plugin.hpp"

#include <fstream>
#include <sstream>

#include <QCoreApplication>

#include "framework/updater/updater.hpp"

namespace framework::qt {

std::expected<PluginStart, std::string> UpdaterPlugin::initialize(App& app)
{
    // Asked now, while the executable is where it was started from: the restart after an install
    // starts the executable at this same path, which then belongs to the new folder.
    const std::filesystem::path executable = QCoreApplication::applicationFilePath().toStdString();
    const auto location = updater::application_folder(executable, app.context().config.product_name);
    // What an install left when its process ended before the restart, and the old folder that the
    // restart into this process kept until now. A second launch never gets here: it handed over
    // before this plug-in started. Found now, before any install can make a folder of its own, and
    // removed off the main thread: an application bundle holds thousands of files, and the window
    // should not wait for them to go.
    if (location) {
        (void)app.handle().runtime().spawn_blocking(
            [found = updater::find_leftovers(location->folder)] { updater::remove_folders(found); });
    }

    auto settings = updater::Settings::from_config(app.context().config.updater_settings, app.context().config.version);
    // Without settings no updater can be built; every check then reports that, and the rest of the
    // application runs on.
    if (!settings)
        return PluginStart::Continue;
    if (!m_extra_roots_file.empty()) {
        std::ifstream in(m_extra_roots_file, std::ios::binary);
        std::ostringstream pem;
        pem << in.rdbuf();
        settings->extra_roots_pem = pem.str();
    }
    // Outside a folder of its own the application is never replaced: checks still run, installs
    // are refused.
    if (location) {
        settings->app_folder = location->folder;
        settings->executable = location->executable;
    }
    app.handle().emplace_state<updater::Settings>(std::move(*settings));
    return PluginStart::Continue;
}

} // namespace framework::qt
