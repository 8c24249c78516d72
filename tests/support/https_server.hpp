#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "tests/support/test_certificates.hpp"

namespace test_support {

// A real HTTPS server on 127.0.0.1 and a free port, with a certificate of a test authority made for
// it. A test sets its handlers on `routes()`, then calls `start()`; the server answers on its own
// thread until it is destroyed. The client under test trusts `ca_pem()` and talks to `origin()`.
//
//     test_support::HttpsServer server;
//     server.routes().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
//         res.set_content("{}", "application/json");
//     });
//     server.start();
//     client.get(server.origin() + "/ping");
class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Handlers are set before `start()`; the server reads them from its own threads afterwards.
    httplib::Server& routes() noexcept { return *m_server; }
    void start();

    int port() const noexcept { return m_port; }
    // "https://127.0.0.1:PORT", no trailing "/".
    const std::string& origin() const noexcept { return m_origin; }
    const std::string& ca_pem() const noexcept { return m_certificates.ca_pem(); }
    const TestCertificates& certificates() const noexcept { return m_certificates; }

    // For handlers that must not answer (to let a client's time-out pass): blocks until the server is
    // being destroyed, so that no test waits on a clock.
    void hold_until_stopped();

private:
    TestCertificates m_certificates;
    std::unique_ptr<httplib::SSLServer> m_server;
    int m_port { -1 };
    std::string m_origin;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stopping_cv;
    bool m_stopping { false };
};

// A TCP listener on 127.0.0.1 that never accepts: the kernel completes the TCP handshake, but no TLS
// handshake is ever answered, so a client's connect time-out is what ends the attempt.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const noexcept { return m_port; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd { -1 };
    int m_port { -1 };
};

// A port on 127.0.0.1 where nothing listens (taken and released again): connecting is refused.
int closed_port();

} // namespace test_support
