/*
 * Builds each application window: a widget holding one web view whose page gets Qt's channel
 * client and the bridge script at document creation, a Bridge registered as "bridge" on the web
 * channel, and the configured page loaded from the asset origin. Page calls enter Bridge::invoke,
 * are parsed and handed to App::dispatch, and their answers return as the answered signal, always
 * emitted on the application's thread. Events reach the page through deliver, one delivered signal
 * per matching listener. The page's navigation filter is applied both when the engine asks and
 * after a URL change it did not ask about.
 */
#include "framework/qt/webview_window.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "framework/qt/origin.hpp"

namespace framework::qt {

std::string_view bridge_script_source(); // generated from bridge.js at build time

namespace {

// Qt's own channel client, which the web channel module carries as a resource.
QString read_resource(const QString& path)
{
    // A resource that cannot be opened yields an empty string, so the script then holds only the
    // bridge source.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Qt's channel client and our bridge in one closure, so that neither leaks a global but the marker.
QWebEngineScript bridge_script()
{
    // Injected at document creation in the main world, so it runs before the page's own scripts
    // and shares their globals; subframes do not get it.
    QWebEngineScript script;
    script.setName("framework-bridge");
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode("(function () {\n" + read_resource(":/qtwebchannel/qwebchannel.js") + "\n"
                         + QString::fromUtf8(bridge_script_source().data(), static_cast<qsizetype>(bridge_script_source().size())) + "\n})();\n");
    return script;
}

QString to_qstring(const Json& value)
{
    // Compact output; invalid UTF-8 is replaced instead of throwing, so an odd string can never
    // abort an answer or an event.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

Bridge::Bridge(WebviewWindow& window) : m_window(window) {}

void Bridge::invoke(const QString& document, int id, const QString& command, const QString& args)
{
    // The window deletes itself on close, so the responder may outlive it; the QPointer then reads
    // null and the answer is dropped.
    QPointer<WebviewWindow> window(&m_window);
    // The responder may be called on any thread; the signal is emitted directly on the
    // application's thread, otherwise queued onto it.
    Responder responder([window, document, id](CommandAnswer answer) {
        auto deliver = [window, document, id, answer = std::move(answer)] {
            if (window)
                Q_EMIT window->bridge().answered(document, id, answer.kind == CommandAnswer::Kind::Resolved,
                                               to_qstring(answer.value));
        };
        QCoreApplication* qt = QCoreApplication::instance();
        // Without an application object there is no thread to deliver on, and the answer is
        // dropped.
        if (qt == nullptr)
            return;
        if (QThread::currentThread() == qt->thread())
            deliver();
        else
            QMetaObject::invokeMethod(qt, std::move(deliver), Qt::QueuedConnection);
    });
    // Parsing without exceptions: bad JSON gives a discarded value, which is rejected through the
    // same responder, so the page still gets an answer with ok false.
    Json parsed = Json::parse(args.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        responder.reject(Json("the arguments of " + command.toStdString() + " are not JSON"));
        return;
    }
    m_window.app().dispatch(m_window, CommandCall { command.toStdString(), std::move(parsed), m_window.label() },
                            std::move(responder));
}

WebviewPage::WebviewPage(QWebEngineProfile* profile, NavigationFilter filter, QObject* parent)
    : QWebEnginePage(profile, parent), m_filter(std::move(filter))
{
    // Installed in the constructor so that every later URL change of this page passes the filter.
    refuse_uncalled_navigations();
}

bool WebviewPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    // Without a filter everything is allowed; the navigation type and main-frame flag are ignored,
    // so every frame is filtered alike.
    return !m_filter || m_filter(url);
}

void WebviewPage::refuse_uncalled_navigations()
{
    // This web engine commits some navigations (about:blank) without asking the page first. The
    // filter still decides: a page it refuses is left at once for the last page it allowed.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!m_filter || m_filter(url)) {
            m_last_allowed = url;
            return;
        }
        // Before any URL has been allowed there is nothing to return to, and the refused URL
        // stays.
        if (m_last_allowed.isValid())
            setUrl(m_last_allowed);
    });
}

WebviewWindow::WebviewWindow(App& app, const WindowConfig& config, NavigationFilter filter, QWebEngineProfile* profile)
    : m_app(app), m_label(config.label), m_bridge(*this)
{
    // Qt deletes the window when it closes, which is why Bridge::invoke guards it with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(config.title.data(), static_cast<qsizetype>(config.title.size())));
    const QColor background(config.background.red, config.background.green, config.background.blue,
                            config.background.alpha);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    setAutoFillBackground(true);

    resize(config.width, config.height);
    // Either bound being positive sets both; a zero in the other stays a zero minimum.
    if (config.min_width > 0 || config.min_height > 0)
        setMinimumSize(config.min_width, config.min_height);
    // A zero maximum means unbounded: max_width 1200 with max_height 0 gives 1200 by
    // QWIDGETSIZE_MAX.
    if (config.max_width > 0 || config.max_height > 0)
        setMaximumSize(config.max_width > 0 ? config.max_width : QWIDGETSIZE_MAX,
                       config.max_height > 0 ? config.max_height : QWIDGETSIZE_MAX);
    // Runs after the bounds above and overrides them; min then equals max, which
    // window:is_resizable reports as false.
    if (!config.resizable)
        setFixedSize(config.width, config.height);
    if (config.center) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Centres the configured size in the primary screen's available area: an area of 1920
            // by 1040 at the origin and 800 by 600 gives (560, 220).
            move(area.x() + (area.width() - config.width) / 2, area.y() + (area.height() - config.height) / 2);
        }
    }

    m_view = new QWebEngineView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_page = new WebviewPage(profile, std::move(filter), m_view);
    m_page->setBackgroundColor(background);
    m_channel = new QWebChannel(m_page);
    m_channel->registerObject("bridge", &m_bridge);
    // The channel uses the main world, the same world the bridge script is injected into.
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    m_page->scripts().insert(bridge_script());
    m_view->setPage(m_page);
    m_page->load(asset_url(QString::fromUtf8(config.url.data(), static_cast<qsizetype>(config.url.size()))));
}

int WebviewWindow::add_listener(const std::string& event)
{
    // Shared by every window, so ids never repeat during a run.
    static int next_id = 0;
    const int id = ++next_id;
    m_listeners.emplace(id, event);
    return id;
}

void WebviewWindow::remove_listener(int id)
{
    m_listeners.erase(id);
}

void WebviewWindow::deliver(const std::string& event, const Json& payload)
{
    QString message;
    // The message is built once, only when some listener matches; every listener registered for
    // the event gets its own emission.
    for (const auto& [id, name] : m_listeners) {
        if (name != event)
            continue;
        if (message.isEmpty())
            message = to_qstring(Json { { "event", event }, { "payload", payload } });
        Q_EMIT m_bridge.delivered(id, message);
    }
}

} // namespace framework::qt
