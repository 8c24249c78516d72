#include "framework/qt/single_instance.hpp"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace framework::qt {

namespace {

constexpr int handover_timeout_ms = 2000;
constexpr qint64 handover_limit = 1 << 20; // a launch message is small; more is not one of ours

// Whether an instance listens on `name` now. A socket file with nobody behind it refuses at once.
bool answers(const QString& name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool answered = probe.waitForConnected(handover_timeout_ms);
    probe.abort();
    return answered;
}

// Hands this launch over to the instance listening on `name`, if one does.
bool hand_over(const QString& name, const std::vector<std::string>& arguments)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(handover_timeout_ms))
        return false;
    Json message { { "args", arguments }, { "cwd", QDir::currentPath().toStdString() } };
    socket.write(QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
    socket.flush();
    socket.waitForBytesWritten(handover_timeout_ms);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(handover_timeout_ms);
    return true;
}

} // namespace

SingleInstance::SingleInstance(SecondInstanceCallback callback, std::vector<std::string> arguments)
    : m_callback(std::move(callback)), m_arguments(std::move(arguments))
{
}

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::server_name(const std::string& identifier, unsigned uid)
{
    return identifier + ".instance-" + std::to_string(uid);
}

std::expected<PluginStart, std::string> SingleInstance::initialize(App& app)
{
    const QString name = QString::fromStdString(server_name(app.handle().identity().identifier, ::getuid()));
    // Twice at most: an instance that starts between our hand-over and our claim is handed over to.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (hand_over(name, m_arguments))
            return PluginStart::ExitNow;
        auto server = claim(name);
        if (!server)
            return std::unexpected(server.error());
        if (*server) {
            m_server = std::move(*server);
            m_handle = app.handle();
            serve();
            return PluginStart::Continue;
        }
    }
    return std::unexpected("another instance answers on " + name.toStdString() + " but takes no launch");
}

std::expected<std::unique_ptr<QLocalServer>, std::string> SingleInstance::claim(const QString& name)
{
    // Asked first, because listening does not: with access options the socket is made aside and
    // renamed over whatever file holds the name.
    if (answers(name))
        return nullptr;
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (server->listen(name))
        return server;
    return std::unexpected("cannot listen on " + name.toStdString() + ": " + server->errorString().toStdString());
}

void SingleInstance::serve()
{
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this, handle = *m_handle] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() > handover_limit)
                    socket->abort();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer, handle] {
                buffer->append(socket->readAll());
                socket->deleteLater();
                Json message = Json::parse(buffer->toStdString(), nullptr, false);
                std::vector<std::string> args;
                std::string cwd;
                if (message.is_object()) {
                    if (auto a = message.find("args"); a != message.end() && a->is_array())
                        for (const auto& v : *a)
                            if (v.is_string())
                                args.push_back(v.get<std::string>());
                    if (auto w = message.find("cwd"); w != message.end() && w->is_string())
                        cwd = w->get<std::string>();
                }
                if (m_callback)
                    m_callback(handle, std::move(args), std::move(cwd));
            });
        }
    });
}

} // namespace framework::qt
