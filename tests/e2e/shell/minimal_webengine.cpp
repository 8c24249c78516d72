// The floor the hub is measured against: the smallest Qt WebEngine window that shows the same
// front end (1180 x 800, files served from a folder by a custom scheme), with nothing of the hub.
//   minimal-webengine <folder with index.html>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

class FolderHandler final : public QWebEngineUrlSchemeHandler {
public:
    explicit FolderHandler(QString root) : m_root(std::move(root)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        QString path = job->requestUrl().path();
        if (path.isEmpty() || path == "/")
            path = "/index.html";
        if (path.contains(".."))
            return job->fail(QWebEngineUrlRequestJob::RequestDenied);
        QFile file(m_root + path);
        if (!file.open(QIODevice::ReadOnly))
            return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        auto* buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        job->reply(QMimeDatabase().mimeTypeForFile(file.fileName()).name().toUtf8(), buffer);
    }

private:
    QString m_root;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QWebEngineUrlScheme scheme("app");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QWebEngineProfile profile;
    FolderHandler handler(QString::fromLocal8Bit(argv[1]));
    profile.installUrlSchemeHandler("app", &handler);
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    view.resize(1180, 800);
    view.setWindowTitle("Minimal WebEngine");
    page->load(QUrl("app://localhost/index.html"));
    view.show();
    return QApplication::exec();
}
