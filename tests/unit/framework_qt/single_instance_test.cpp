#include "framework/qt/single_instance.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace framework::qt {
namespace {

// Whether a client reaches `server` on `name`.
bool reaches(QLocalServer& server, const QString& name)
{
    QLocalSocket client;
    client.connectToServer(name);
    return client.waitForConnected(2000) && server.waitForNewConnection(2000);
}

// A socket file with nobody behind it, as an instance that was killed leaves it.
void leave_stale_socket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    ASSERT_LT(std::size_t(bytes.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(SingleInstanceClaim, NeverTakesTheNameOfALiveInstanceAndReplacesAStaleSocket)
{
    int argc = 1;
    char program[] = "test";
    char* argv[] = { program, nullptr };
    QCoreApplication qt(argc, argv);
    const QString name = QStringLiteral("orvane-hub-test.instance-%1").arg(::getpid());
    QLocalServer::removeServer(name);

    // Another instance listens on the name: it keeps it.
    QLocalServer live;
    live.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(live.listen(name));
    const QString path = live.fullServerName();
    auto claimed = SingleInstance::claim(name);
    ASSERT_TRUE(claimed.has_value()) << claimed.error();
    EXPECT_EQ(*claimed, nullptr);
    EXPECT_TRUE(reaches(live, name)) << "the live instance lost its socket";

    // It ended abnormally and left its socket file: the file is replaced.
    live.close();
    leave_stale_socket(path);
    auto replaced = SingleInstance::claim(name);
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    ASSERT_NE(*replaced, nullptr);
    EXPECT_TRUE(reaches(**replaced, name));
    replaced->reset();

    // Nothing there at all.
    auto fresh = SingleInstance::claim(name);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    ASSERT_NE(*fresh, nullptr);
    EXPECT_TRUE(reaches(**fresh, name));
}

} // namespace
} // namespace framework::qt
