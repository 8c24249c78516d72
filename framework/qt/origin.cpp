/*
 * Builds addresses on the asset origin and sorts URLs into local and remote: only the two local
 * forms are Local.
 */
#include "framework/qt/origin.hpp"

namespace framework::qt {

QUrl asset_url(const QString& page)
{
    QUrl url;
    url.setScheme(asset_scheme);
    url.setHost(asset_host);
    url.setPath(page.startsWith('/') ? page : "/" + page);
    return url;
}

ContentOrigin content_origin(const QUrl& url)
{
    const QString scheme = url.scheme();
    const QString host = url.host();
    if ((scheme == asset_scheme && host == asset_host) || (scheme == "http" && host == local_http_host))
        return ContentOrigin::Local;
    return ContentOrigin::Remote;
}

} // namespace framework::qt
