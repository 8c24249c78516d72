/*
 * Serves the embedded asset table to the web engine. register_asset_scheme declares the app
 * scheme; AssetSchemeHandler answers each GET on the asset host by looking up the path,
 * decompressing, and for HTML adding the policy through with_policy; LocalHttpInterceptor turns
 * HTTP requests for the local host into app scheme requests, so the same handler answers them.
 */
#include "framework/qt/scheme.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "framework/core/csp.hpp"
#include "framework/qt/origin.hpp"

namespace framework::qt {

void register_asset_scheme()
{
    QWebEngineUrlScheme scheme(asset_scheme);
    // Host syntax makes the engine keep a host in these URLs; the flags mark the scheme secure and
    // let it take part in CORS.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const AssetTable& assets, std::span<const std::string_view> csp,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_assets(assets), m_csp(csp)
{
}

namespace {

// Escapes for a double-quoted attribute value: a"b becomes a&quot;b.
std::string escape_attribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string with_policy(std::string html, const std::string& policy)
{
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(policy) + "\">";
    // Searched on a lowercased copy so "<HEAD>" also matches; lowering each byte keeps the length,
    // so its indices fit html.
    std::string lower = html;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t head = lower.find("<head");
    if (head != std::string::npos) {
        const std::size_t end = lower.find('>', head);
        // Inserted right after the tag's closing '>', keeping its attributes: "<head lang=x>" is
        // followed by the meta element.
        if (end != std::string::npos)
            return html.insert(end + 1, meta);
    }
    // No head element: the policy still comes before any content the page could run.
    return meta + html;
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    // Another host or method is denied rather than reported as not found.
    if (url.host() != asset_host || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QString path = url.path();
    // "" and "/" both serve the key "/index.html".
    if (path.isEmpty() || path == "/")
        path = "/index.html";
    const std::string key = path.toStdString();
    const Asset* asset = m_assets.find(key);
    if (asset == nullptr) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // A decompression failure fails the request as a whole.
    auto bytes = decompress(*asset);
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    std::string body = std::move(*bytes);
    // The policy is computed for this asset from the table, and only HTML bodies get it.
    if (asset->mime == "text/html")
        body = with_policy(std::move(body), content_security_policy(m_csp, m_assets, *asset));
    // Parented to the job, so the buffer is freed with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    job->reply(QByteArray(asset->mime.data(), static_cast<qsizetype>(asset->mime.size())), buffer);
}

void LocalHttpInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    // Only HTTP on the local host is redirected; every other request passes untouched.
    if (url.scheme() != "http" || url.host() != local_http_host)
        return;
    QUrl target = url;
    target.setScheme(asset_scheme);
    target.setHost(asset_host);
    target.setPort(-1);
    info.redirect(target);
}

} // namespace framework::qt
