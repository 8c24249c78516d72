#include "tests/support/https_server.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {
namespace {

// Binds a TCP socket to 127.0.0.1 on a port the kernel picks; answers the socket and its port.
std::pair<int, int> bind_loopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    return { fd, ntohs(address.sin_port) };
}

} // namespace

HttpsServer::HttpsServer()
    : m_server(std::make_unique<httplib::SSLServer>(m_certificates.server_cert(), m_certificates.server_key()))
{
    if (!m_server->is_valid())
        throw std::runtime_error("TLS server could not be set up");
    // Clients under test close their connections after each exchange; a short keep-alive wait only
    // bounds how long a stop can take when one does not.
    m_server->set_keep_alive_timeout(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    m_origin = "https://127.0.0.1:" + std::to_string(m_port);
}

void HttpsServer::start()
{
    if (m_thread.joinable())
        throw std::logic_error("server already started");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket listens already, so clients may connect at once; waiting for the accept loop only
    // makes sure that a stop from the destructor cannot come before the loop and be missed.
    while (!m_server->is_running())
        std::this_thread::yield();
}

void HttpsServer::hold_until_stopped()
{
    std::unique_lock lock(m_mutex);
    m_stopping_cv.wait(lock, [this] { return m_stopping; });
}

HttpsServer::~HttpsServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopping_cv.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

SilentListener::SilentListener()
{
    std::tie(m_fd, m_port) = bind_loopback();
    if (::listen(m_fd, 16) != 0) {
        ::close(m_fd);
        throw std::runtime_error("listen failed");
    }
}

SilentListener::~SilentListener()
{
    ::close(m_fd);
}

int closed_port()
{
    const auto [fd, port] = bind_loopback();
    ::close(fd);
    return port;
}

} // namespace test_support
