#include "framework/qt/single_instance.hpp"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace framework::qt {

namespace {

constexpr int handover_timeout_ms = 2000;
constexpr qint64 handover_limit = 1 << 20; // a launch message is small; more is not one of ours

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

    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(handover_timeout_ms)) {
        Json message { { "args", m_arguments }, { "cwd", QDir::currentPath().toStdString() } };
        probe.write(QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
        probe.flush();
        probe.waitForBytesWritten(handover_timeout_ms);
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState)
            probe.waitForDisconnected(handover_timeout_ms);
        return PluginStart::ExitNow;
    }

    // Nobody answered: a socket file left by an instance that ended abnormally is ours to replace.
    m_name = name;
    m_handle = app.handle();
    if (auto listening = listen(); !listening)
        return std::unexpected(listening.error());
    return PluginStart::Continue;
}

std::expected<void, std::string> SingleInstance::listen()
{
    QLocalServer::removeServer(m_name);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
        return std::unexpected("cannot listen on " + m_name.toStdString() + ": " + m_server->errorString().toStdString());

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
    return {};
}

void SingleInstance::before_restart()
{
    // The new process must become the first instance, not hand over to this one.
    if (m_server)
        m_server->close();
}

void SingleInstance::restart_failed()
{
    // This instance runs on: it listens again, so that a later launch hands over to it.
    if (m_server)
        (void)listen();
}

} // namespace framework::qt
