// The framework's own commands that pages may call (when the allow-list grants them): events, the
// application's identity and the window queries. Commands that change a window are not served here.

#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

#include "framework/qt/app.hpp"
#include "framework/qt/webview_window.hpp"

namespace framework::qt {

namespace {

// Shapes a size for the size queries: 800 by 600 gives {"width":800,"height":600}.
Json size_json(const QSize& s)
{
    return Json { { "width", s.width() }, { "height", s.height() } };
}

Json position_json(const QPoint& p)
{
    return Json { { "x", p.x() }, { "y", p.y() } };
}

// Returns a pointer into args only when args is an object whose key holds a string; a missing key,
// another type or non-object args all give null, which callers treat as a missing argument.
const Json* string_arg(const Json& args, const char* key)
{
    if (!args.is_object())
        return nullptr;
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? &*it : nullptr;
}

using WindowQuery = Json (*)(const WebviewWindow&);

struct WindowQueryRow {
    std::string_view command;
    WindowQuery query;
};

// Consulted only after none of the named commands in handle_builtin matched. The lambdas capture
// nothing, so each converts to a plain function pointer; is_resizable is true only when the
// minimum and maximum sizes differ.
constexpr WindowQueryRow window_queries[] = {
    { "window:inner_size", [](const WebviewWindow& w) { return size_json(w.size()); } },
    { "window:outer_size", [](const WebviewWindow& w) { return size_json(w.frameGeometry().size()); } },
    { "window:inner_position", [](const WebviewWindow& w) { return position_json(w.geometry().topLeft()); } },
    { "window:outer_position", [](const WebviewWindow& w) { return position_json(w.frameGeometry().topLeft()); } },
    { "window:scale_factor", [](const WebviewWindow& w) { return Json(w.devicePixelRatioF()); } },
    { "window:title", [](const WebviewWindow& w) { return Json(w.windowTitle().toStdString()); } },
    { "window:is_visible", [](const WebviewWindow& w) { return Json(w.isVisible()); } },
    { "window:is_minimized", [](const WebviewWindow& w) { return Json(w.isMinimized()); } },
    { "window:is_maximized", [](const WebviewWindow& w) { return Json(w.isMaximized()); } },
    { "window:is_fullscreen", [](const WebviewWindow& w) { return Json(w.isFullScreen()); } },
    { "window:is_focused", [](const WebviewWindow& w) { return Json(w.isActiveWindow()); } },
    { "window:is_resizable",
      [](const WebviewWindow& w) { return Json(w.minimumSize() != w.maximumSize()); } },
};

} // namespace

// Returns true when the command is a builtin, and then the responder has always been resolved or
// rejected; false means the command is not one of these and the responder is untouched, so the
// caller must route it on. Listener and window queries act on the calling window; emitting and
// listing windows span the application.
bool App::handle_builtin(WebviewWindow& window, const CommandCall& call, const Responder& responder)
{
    const std::string& c = call.command;
    if (c == "event:listen") {
        // Resolves with the new listener id, which the page later passes to event:unlisten.
        const Json* event = string_arg(call.args, "event");
        if (event == nullptr)
            responder.reject(Json("command event:listen needs the text argument event"));
        else
            responder.resolve(Json(window.add_listener(event->get<std::string>())));
        return true;
    }
    if (c == "event:unlisten") {
        // The checks run in this order so the const lookup of eventId only happens on an object
        // that holds the key.
        if (!call.args.is_object() || !call.args.contains("eventId") || !call.args["eventId"].is_number_integer())
            responder.reject(Json("command event:unlisten needs the number argument eventId"));
        else {
            // Removing an id that is not registered changes nothing and still resolves with null.
            window.remove_listener(call.args["eventId"].get<int>());
            responder.resolve(nullptr);
        }
        return true;
    }
    if (c == "event:emit" || c == "event:emit_to") {
        const Json* event = string_arg(call.args, "event");
        const Json* target = string_arg(call.args, "target");
        // event:emit needs only event; event:emit_to needs target as well. A target given to
        // event:emit is still passed on.
        if (event == nullptr || (c == "event:emit_to" && target == nullptr)) {
            responder.reject(Json("command " + c + " needs its text arguments"));
            return true;
        }
        // args is an object here, since event was found in it; a missing payload becomes null.
        const Json payload = call.args.value("payload", Json());
        // An absent target is passed as an empty string.
        broadcast(event->get<std::string>(), payload, target ? target->get<std::string>() : std::string());
        responder.resolve(nullptr);
        return true;
    }
    if (c == "app:name") {
        responder.resolve(Json(m_context.config.product_name));
        return true;
    }
    if (c == "app:version") {
        responder.resolve(Json(m_context.config.version));
        return true;
    }
    if (c == "app:identifier") {
        responder.resolve(Json(m_context.config.identifier));
        return true;
    }
    if (c == "app:framework_version") {
        responder.resolve(Json(std::string("Qt ") + qVersion()));
        return true;
    }
    if (c == "window:get_all_windows") {
        Json labels = Json::array();
        // Labels come in the order windows() yields them.
        for (WebviewWindow* w : windows())
            labels.push_back(w->label());
        responder.resolve(labels);
        return true;
    }
    for (const WindowQueryRow& row : window_queries) {
        if (c == row.command) {
            // The first row whose name equals the command runs on the calling window.
            responder.resolve(row.query(window));
            return true;
        }
    }
    // Not a builtin: nothing has been answered.
    return false;
}

} // namespace framework::qt
