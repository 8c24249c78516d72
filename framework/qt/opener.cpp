/*
 * Provides opening of addresses as shared state: OpenerPlugin registers a DesktopOpener with the
 * app handle, and open_url accepts only text that parses strictly as a URL with a scheme before
 * handing it to the desktop.
 */
#include "framework/qt/opener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace framework::qt {

namespace {

class DesktopOpener final : public Opener {
public:
    std::expected<void, std::string> open_url(const std::string& url) override
    {
        const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
        if (!parsed.isValid() || parsed.scheme().isEmpty())
            return std::unexpected("not an address: " + url);
        // Fails when the desktop reports that no handler opened it.
        if (!QDesktopServices::openUrl(parsed))
            return std::unexpected("no browser took " + url);
        return {};
    }
};

} // namespace

std::expected<PluginStart, std::string> OpenerPlugin::initialize(App& app)
{
    app.handle().manage<Opener>(std::make_shared<DesktopOpener>());
    return PluginStart::Continue;
}

} // namespace framework::qt
