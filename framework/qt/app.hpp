#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QUrl>

#include "framework/core/app_handle.hpp"
#include "framework/core/command.hpp"
#include "framework/core/context.hpp"
#include "platform/process.hpp"

class QApplication;
class QWebEngineProfile;

namespace framework::qt {

class App;
class WebviewWindow;

// Whether the application goes on after a plug-in started, or ends at once with status 0 (a second
// launch handed over to the running instance).
enum class PluginStart { Continue, ExitNow };

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Called on the main thread while the application is built, in order of registration.
    virtual std::expected<PluginStart, std::string> initialize(App&) = 0;
};

using SetupStep = std::function<std::expected<void, std::string>(App&)>;
// Called for every navigation of a window's page (main frame and sub-frames); true lets it go on.
using NavigationFilter = std::function<bool(const QUrl&)>;

// Collects the plug-ins, the setup step and the command handler, then builds the application.
class Builder {
public:
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& setup(SetupStep step);
    Builder& invoke_handler(CommandHandler handler);

    // Creates the application object (the windowing system's connection), the application handle,
    // the built-in command areas and then every plug-in in order. Must run on the main thread.
    std::expected<std::unique_ptr<App>, std::string> build(Context context) &&;

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupStep m_setup;
    CommandHandler m_handler;
};

class App {
public:
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the event loop until the application exits and returns the exit status. The setup step
    // runs once the loop is ready; when it fails the loop ends and this throws Fatal.
    int run();

    const AppHandle& handle() const noexcept { return m_handle; }
    const Context& context() const noexcept { return m_context; }

    // Creates and shows a window from its configuration. Main thread only.
    std::expected<void, std::string> create_window(const WindowConfig& config, NavigationFilter filter);
    // The live window with this label, or null. Main thread only.
    WebviewWindow* window(std::string_view label) const;
    std::vector<WebviewWindow*> windows() const;

    // Sends an event to every listening page. Main thread only (AppHandle::emit posts here).
    void broadcast(const std::string& event, const Json& payload, std::string_view target_label = {});
    // Starts the executable at the path this one was started from, held until this application is
    // torn down (windows, web engine, plug-ins and their ports and sockets closed) or this process
    // ends in any other way, and ends the event loop. Until then this instance still answers a
    // second launch. When the new process cannot be started (the executable is missing or built
    // for another machine) the application runs on and the answer says why.
    std::expected<void, std::string> restart();

    // A call from a window's page: allow-list, then the framework's own commands, then the program's
    // handler. Main thread only.
    void dispatch(WebviewWindow& window, CommandCall call, Responder responder);

    // Whether a window with this label exists; safe from any thread.
    bool has_window(std::string_view label) const;

private:
    friend class Builder;
    App(Context context, std::vector<std::unique_ptr<Plugin>> plugins, SetupStep setup, CommandHandler handler);
    bool handle_builtin(WebviewWindow& window, const CommandCall& call, const Responder& responder);
    QWebEngineProfile* profile();

    // The new process of a restart. First, so that it is let go last, once everything else of this
    // application is gone.
    std::optional<platform::HeldProcess> m_restarted;
    std::unique_ptr<QApplication> m_qt;
    Context m_context;
    AppHandle m_handle;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupStep m_setup;
    CommandHandler m_handler;
    QWebEngineProfile* m_profile { nullptr };
    std::map<std::string, QPointer<WebviewWindow>, std::less<>> m_windows;
    mutable std::mutex m_labels_mutex;
    std::set<std::string, std::less<>> m_labels;
    bool m_exit_now { false };
    // The path this process was started from, asked at the start: once an update swapped the
    // folders, the running executable's own path leads into the old folder.
    std::string m_executable;
};

} // namespace framework::qt
