#pragma once

#include <span>
#include <string_view>

#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include "framework/core/assets.hpp"

namespace framework::qt {

// Registers the embedded-file scheme with the web engine; must run before the application object
// exists.
void register_asset_scheme();

// Serves the embedded asset table under the application's origin: decompressed, with its MIME type,
// and every page carrying the content security policy (as a meta element at the top of its head,
// since this Qt version cannot add response headers to a custom scheme).
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const AssetTable& assets, std::span<const std::string_view> csp, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    AssetTable m_assets;
    std::span<const std::string_view> m_csp;
};

// Answers the local HTTP form of the origin from the same table, by sending its requests to the
// custom scheme before they reach the network.
class LocalHttpInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// The page as served: the policy's meta element inserted right after "<head>" (or at the start).
std::string with_policy(std::string html, const std::string& policy);

} // namespace framework::qt
