#pragma once

#include <QString>
#include <QUrl>

#include "framework/core/allow_list.hpp"

namespace framework::qt {

// The application's own origin for its embedded files, in its two forms: the custom scheme with
// host "localhost", and plain HTTP on the framework's local host name (answered from the same
// table). Nothing else is local content.
inline constexpr char asset_scheme[] = "app";
inline constexpr char asset_host[] = "localhost";
inline constexpr char local_http_host[] = "app.localhost";

// "app://localhost/" followed by a page of the embedded files.
QUrl asset_url(const QString& page);

ContentOrigin content_origin(const QUrl& url);

} // namespace framework::qt
