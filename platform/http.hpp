#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// How a client talks: its user agent, how long establishing a connection (TCP and TLS) may take,
// and the only root certificates it trusts.
struct ClientSettings {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(8) };
    std::string roots_pem;
};

enum class Method { Get, Post };

struct Request {
    Method method { Method::Get };
    std::string url;
    // Complete header lines, "Name: value".
    std::vector<std::string> headers;
    // Sent as it is with a POST.
    std::string body;
    // For the whole exchange: connecting, sending, the head and the body. Zero: no limit.
    std::chrono::milliseconds timeout { 0 };
    // How long the transfer may stall (no byte received) before it fails; for long downloads that a
    // bound on the whole exchange would cut off on a slow line. Zero: no limit.
    std::chrono::seconds stall_timeout { 0 };
};

struct ResponseHead {
    unsigned status { 0 };
    // Header names in lower case, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    // The stated body size, when the answer states one.
    std::optional<std::uint64_t> content_length;

    // The first header of that name (compared without regard to case).
    std::optional<std::string_view> header(std::string_view name) const;
};

enum class Flow { Continue, Stop };

// What the caller does with an answer as it arrives: judge its head, then take the body chunk by
// chunk. Either may stop the exchange; nothing more is then read.
struct ResponseHandler {
    std::function<Flow(const ResponseHead&)> head;
    std::function<Flow(std::span<const char>)> chunk;
};

enum class Ending {
    Complete, // the body was read to its end
    Stopped,  // the handler stopped the exchange
};

enum class Failure {
    Transport, // no answer head: address (one holding a NUL too), connection, TLS, time-out, refused scheme
    Body,      // the head came, then reading the body failed (time-out, cut connection)
};

// An HTTPS client on libcurl. Every exchange is blocking; a client may be used from several threads
// at once. A finished exchange leaves its connection to this client and its copies, so that a later
// exchange with the same server (with the same settings) goes on over it instead of a new TLS
// handshake; no connection ever carries two exchanges at once, and the connections close when the
// last copy of the client ends. It follows no redirect (a 3xx answer is handed to the caller), speaks
// nothing but HTTPS, and verifies the server's certificate and host name against `roots_pem` alone.
class Client {
public:
    // Fails when the transfer library cannot be set up or no roots are given.
    static std::expected<Client, Failure> create(ClientSettings);

    std::expected<Ending, Failure> send(const Request&, const ResponseHandler&) const;

    const ClientSettings& settings() const noexcept { return m_settings; }

    class ConnectionPool;

private:
    Client(ClientSettings settings, std::shared_ptr<ConnectionPool> pool) : m_settings(std::move(settings)), m_pool(std::move(pool)) {}
    ClientSettings m_settings;
    std::shared_ptr<ConnectionPool> m_pool;
};

// An answer whose body is collected whole, up to a limit: the exchange's ending, the status, the
// bytes read, and whether the body went past the limit (reading then stopped there).
struct LimitedResponse {
    std::expected<Ending, Failure> ending;
    unsigned status { 0 };
    std::string body;
    bool over_limit { false };
};

LimitedResponse send_limited(const Client&, const Request&, std::size_t limit);

} // namespace platform::http
