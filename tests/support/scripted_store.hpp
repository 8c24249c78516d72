#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/https_server.hpp"

namespace test_support {

// A store over real HTTPS on the loopback address whose answers a test scripts path by path, and
// which records every request it receives. Paths without a scripted answer get 404.
class ScriptedStore {
public:
    struct Answer {
        int status { 200 };
        std::string body;
        std::string content_type { "application/json" };
        // Extra response headers.
        std::vector<std::pair<std::string, std::string>> headers {};
    };
    struct Received {
        std::string method;
        std::string path;   // without the query
        std::string target; // as sent: path and query
        std::string body;
        std::multimap<std::string, std::string> headers;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    ScriptedStore();

    // Answers for `path` (without query) from now on. May be changed while the store runs.
    void answer(const std::string& path, Answer);
    // A handler of the test's own for `path`.
    void handle(const std::string& path, Handler);

    std::vector<Received> received() const;
    // How many requests for `path` (without query) arrived.
    int count(std::string_view path) const;

    const std::string& origin() const noexcept { return m_server.origin(); }
    const std::string& ca_pem() const noexcept { return m_server.ca_pem(); }
    HttpsServer& server() noexcept { return m_server; }

    // An access token of the form the store issues ("header.claims.signature"); its claims part is
    // base64url without padding of {"exp": expires}.
    static std::string access_token(std::uint64_t expires, std::string_view salt = "a");
    // The JSON of an accepted sign-in or refresh.
    static std::string identity_answer(const std::string& access, const std::string& refresh, const std::string& id,
                                       const std::string& email, const std::string& name);

private:
    void dispatch(const httplib::Request&, httplib::Response&);

    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    std::vector<Received> m_received;
    HttpsServer m_server;
};

} // namespace test_support
