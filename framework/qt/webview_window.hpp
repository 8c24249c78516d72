#pragma once

#include <map>
#include <string>

#include <QObject>
#include <QWebEnginePage>
#include <QWidget>

#include "framework/core/context.hpp"
#include "framework/core/json.hpp"
#include "framework/qt/app.hpp"

class QWebEngineView;
class QWebChannel;

namespace framework::qt {

class WebviewWindow;

// The object the page's bridge script talks to over the web channel.
class Bridge : public QObject {
    Q_OBJECT
public:
    explicit Bridge(WebviewWindow& window);

    // `document` is a token the page's script draws once per document: answers carry it back, so
    // that an answer to a call of a page that is gone never reaches the page that replaced it.
    Q_INVOKABLE void invoke(const QString& document, int id, const QString& command, const QString& args);

Q_SIGNALS:
    void answered(const QString& document, int id, bool ok, const QString& json);
    void delivered(int listenerId, const QString& json);

private:
    WebviewWindow& m_window;
};

class WebviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebviewPage(QWebEngineProfile* profile, NavigationFilter filter, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

private:
    void refuse_uncalled_navigations();

    NavigationFilter m_filter;
    QUrl m_last_allowed;
};

// A top-level window holding one web view on the application's embedded files.
class WebviewWindow : public QWidget {
    Q_OBJECT
public:
    WebviewWindow(App& app, const WindowConfig& config, NavigationFilter filter, QWebEngineProfile* profile);

    const std::string& label() const noexcept { return m_label; }
    App& app() const noexcept { return m_app; }
    WebviewPage& page() const noexcept { return *m_page; }
    QWebEngineView& view() const noexcept { return *m_view; }
    Bridge& bridge() noexcept { return m_bridge; }

    // Listener ids are unique for the whole run, so a listener of a page that is gone never
    // receives events meant for a later page.
    int add_listener(const std::string& event);
    void remove_listener(int id);
    void deliver(const std::string& event, const Json& payload);

private:
    App& m_app;
    std::string m_label;
    Bridge m_bridge;
    QWebEngineView* m_view;
    WebviewPage* m_page;
    QWebChannel* m_channel;
    std::map<int, std::string> m_listeners;
};

} // namespace framework::qt
