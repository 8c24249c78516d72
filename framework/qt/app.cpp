#include "framework/qt/app.hpp"

#include <future>
#include <utility>

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "framework/core/heap.hpp"
#include "framework/core/start.hpp"
#include "framework/qt/origin.hpp"
#include "framework/qt/scheme.hpp"
#include "framework/qt/webview_window.hpp"
#include "platform/process.hpp"

namespace framework::qt {

namespace {

// The windowing layer as the rest of the application reaches it: everything is posted to the main
// thread, where the application object lives.
class QtHost final : public AppHost {
public:
    explicit QtHost(App& app) : m_app(app) {}

    void emit(const std::string& event, Json payload) override
    {
        post([app = &m_app, event, payload = std::move(payload)] { app->broadcast(event, payload); });
    }

    std::shared_ptr<Window> window(std::string_view label) override;

    std::expected<void, std::string> restart() override
    {
        QCoreApplication* qt = QCoreApplication::instance();
        if (qt == nullptr)
            return std::unexpected(std::string("the application is ending"));
        if (QThread::currentThread() == qt->thread())
            return m_app.restart();
        // Answered by the main thread; a request dropped unrun (the loop ended first) answers that.
        struct Answer {
            std::promise<std::expected<void, std::string>> promise;
            bool given { false };
            ~Answer()
            {
                if (!given)
                    promise.set_value(std::unexpected(std::string("the application is ending")));
            }
        };
        auto answer = std::make_shared<Answer>();
        auto answered = answer->promise.get_future();
        post([app = &m_app, answer = std::move(answer)] {
            answer->promise.set_value(app->restart());
            answer->given = true;
        });
        return answered.get();
    }

    // Runs `work` on the main thread; dropped when the application object is gone.
    static void post(std::function<void()> work)
    {
        if (QCoreApplication* qt = QCoreApplication::instance())
            QMetaObject::invokeMethod(qt, std::move(work), Qt::QueuedConnection);
    }

    App& m_app;
};

class WindowRef final : public Window {
public:
    WindowRef(App& app, std::string label) : m_app(app), m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }

    std::expected<void, std::string> unminimize() override
    {
        return request([](WebviewWindow& w) {
            w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        });
    }
    std::expected<void, std::string> show() override
    {
        return request([](WebviewWindow& w) { w.show(); });
    }
    std::expected<void, std::string> set_focus() override
    {
        return request([](WebviewWindow& w) {
            w.raise();
            w.activateWindow();
        });
    }

private:
    std::expected<void, std::string> request(std::function<void(WebviewWindow&)> action)
    {
        if (!m_app.has_window(m_label))
            return std::unexpected("window " + m_label + " is gone");
        QtHost::post([app = &m_app, label = m_label, action = std::move(action)] {
            if (WebviewWindow* w = app->window(label))
                action(*w);
        });
        return {};
    }

    App& m_app;
    std::string m_label;
};

std::shared_ptr<Window> QtHost::window(std::string_view label)
{
    if (!m_app.has_window(label))
        return nullptr;
    return std::make_shared<WindowRef>(m_app, std::string(label));
}

// The application object takes its arguments by reference for its whole life; the program's own
// arguments are never handed to it, so no command-line option changes what it does.
int qt_argc = 1;
char qt_program_name[] = "app";
char* qt_argv[] = { qt_program_name, nullptr };

} // namespace

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupStep step)
{
    m_setup = std::move(step);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler)
{
    m_handler = std::move(handler);
    return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(Context context) &&
{
    static bool scheme_registered = false;
    if (!scheme_registered) {
        register_asset_scheme();
        scheme_registered = true;
    }
    if (QCoreApplication::instance() != nullptr)
        return std::unexpected(std::string("an application object exists already"));
    return_large_blocks_when_freed();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    std::unique_ptr<App> app(new App(std::move(context), std::move(m_plugins), std::move(m_setup), std::move(m_handler)));
    for (auto& plugin : app->m_plugins) {
        auto started = plugin->initialize(*app);
        if (!started)
            return std::unexpected("plug-in " + plugin->name() + ": " + started.error());
        if (*started == PluginStart::ExitNow) {
            app->m_exit_now = true;
            break;
        }
    }
    return app;
}

App::App(Context context, std::vector<std::unique_ptr<Plugin>> plugins, SetupStep setup, CommandHandler handler)
    : m_qt(std::make_unique<QApplication>(qt_argc, qt_argv)),
      m_context(std::move(context)),
      m_handle(AppIdentity { std::string(m_context.config.product_name), std::string(m_context.config.version),
                             std::string(m_context.config.identifier) },
               nullptr, std::max(2u, std::thread::hardware_concurrency()), 64),
      m_plugins(std::move(plugins)),
      m_setup(std::move(setup)),
      m_handler(std::move(handler))
{
    m_handle.attach_host(std::make_shared<QtHost>(*this));
    m_executable = QCoreApplication::applicationFilePath().toStdString();
    QCoreApplication::setApplicationName(QString::fromUtf8(m_context.config.product_name.data(),
                                                           static_cast<qsizetype>(m_context.config.product_name.size())));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(m_context.config.version.data(),
                                                              static_cast<qsizetype>(m_context.config.version.size())));
    const Icon& icon = m_context.default_window_icon;
    if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
        QImage image(icon.rgba.data(), icon.width, icon.height, QImage::Format_RGBA8888);
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
    }
}

QWebEngineProfile* App::profile()
{
    // Made with the first window, so that a launch that never shows one (a second instance handing
    // over, a failed start) never starts the web engine. Off the record: the front end keeps
    // nothing between runs (no cookies, no storage, no cache).
    if (m_profile == nullptr) {
        m_profile = new QWebEngineProfile();
        m_profile->installUrlSchemeHandler(asset_scheme,
                                           new AssetSchemeHandler(m_context.assets, m_context.config.csp, m_profile));
        m_profile->setUrlRequestInterceptor(new LocalHttpInterceptor(m_profile));
        m_profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        m_profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    }
    return m_profile;
}

App::~App()
{
    // Deleting a window erases it from m_windows (its destroyed signal), so walk a moved-out copy.
    const auto windows = std::exchange(m_windows, {});
    for (const auto& [label, window] : windows)
        delete window.data();
    m_plugins.clear();
    delete m_profile;
    m_qt.reset();
    // m_restarted goes last: the new process finds every port and socket of this one closed.
}

int App::run()
{
    if (m_exit_now)
        return 0;
    std::optional<std::string> setup_error;
    std::optional<std::string> setup_fatal;
    QTimer::singleShot(0, m_qt.get(), [this, &setup_error, &setup_fatal] {
        if (!m_setup)
            return;
        // An exception must not cross Qt's event loop: a fatal error of the setup step (a thread
        // that cannot be started) leaves the loop and is raised again once it has returned.
        try {
            if (auto ready = m_setup(*this); !ready)
                setup_error = ready.error();
        } catch (const Fatal& fatal) {
            setup_fatal = fatal.what();
        }
        if (setup_error || setup_fatal)
            QCoreApplication::exit(fatal_exit_status);
    });
    const int status = QApplication::exec();
    if (setup_fatal)
        throw Fatal(*setup_fatal);
    if (setup_error)
        throw Fatal("Failed to setup app: " + *setup_error);
    return status;
}

std::expected<void, std::string> App::create_window(const WindowConfig& config, NavigationFilter filter)
{
    if (has_window(config.label))
        return std::unexpected("a window labelled " + std::string(config.label) + " exists already");
    auto* window = new WebviewWindow(*this, config, std::move(filter), profile());
    const std::string label(config.label);
    m_windows[label] = window;
    {
        std::lock_guard lock(m_labels_mutex);
        m_labels.insert(label);
    }
    QObject::connect(window, &QObject::destroyed, m_qt.get(), [this, label] {
        m_windows.erase(label);
        std::lock_guard lock(m_labels_mutex);
        m_labels.erase(label);
    });
    window->show();
    window->raise();
    window->activateWindow();
    return {};
}

WebviewWindow* App::window(std::string_view label) const
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.data();
}

std::vector<WebviewWindow*> App::windows() const
{
    std::vector<WebviewWindow*> out;
    for (const auto& [label, window] : m_windows)
        if (window)
            out.push_back(window.data());
    return out;
}

bool App::has_window(std::string_view label) const
{
    std::lock_guard lock(m_labels_mutex);
    return m_labels.contains(label);
}

void App::broadcast(const std::string& event, const Json& payload, std::string_view target_label)
{
    for (WebviewWindow* w : windows())
        if (target_label.empty() || w->label() == target_label)
            w->deliver(event, payload);
}

std::expected<void, std::string> App::restart()
{
    if (m_restarted)
        return {}; // asked twice: the first one ends this process already
    // Started while this application still runs, so that an executable that cannot run is known
    // while the caller can still answer. Nothing of this one is closed first: it still answers a
    // second launch until its teardown, and has nothing to reopen when the start fails.
    auto started = platform::start_held(m_executable);
    if (!started)
        return std::unexpected("cannot start " + m_executable + ": " + started.error().message());
    m_restarted = std::move(*started);
    QCoreApplication::exit(0);
    return {};
}

void App::dispatch(WebviewWindow& window, CommandCall call, Responder responder)
{
    if (auto allowed = m_context.allow_list.check(call.command, window.label(), content_origin(window.page().url()));
        !allowed) {
        responder.reject(Json(allowed.error()));
        return;
    }
    if (handle_builtin(window, call, responder))
        return;
    const std::string command = call.command;
    if (m_handler && m_handler(m_handle, std::move(call), responder))
        return;
    responder.reject(Json(command_not_found(command)));
}

} // namespace framework::qt
