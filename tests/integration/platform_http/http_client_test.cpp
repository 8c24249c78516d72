/*
 * Tests platform::http::Client against local test HTTPS servers. A Seen records what each exchange
 * delivered through the head and chunk callbacks of a ResponseHandler. Each test checks the Ending
 * or Failure that send() returns, together with what the server recorded. The cases cover: headers
 * and body sent, redirects handed back rather than followed, refusal of non-HTTPS, unverified or
 * NUL-bearing addresses, connect and overall time-outs, cut or stopped bodies, and reuse of kept
 * connections.
 */
#include <atomic>
#include <mutex>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "platform/http.hpp"
#include "platform/public_roots.hpp"
#include "tests/support/https_server.hpp"

namespace {

using namespace std::chrono_literals;
using platform::http::Ending;
using platform::http::Failure;
using platform::http::Flow;

// Creates a client with a fixed user agent, the given connect time-out, and only the given PEM
// roots, so each test chooses exactly what the client trusts.
platform::http::Client client_trusting(const std::string& roots, std::chrono::milliseconds connect = 8s)
{
    return *platform::http::Client::create({ "OrvaneHub/test", connect, roots });
}

// Collects what a client saw of one exchange.
struct Seen {
    // Stays empty unless the head callback ran; several tests assert it is empty to show no
    // response reached the caller.
    std::optional<platform::http::ResponseHead> head;
    std::string body;
    // Counts body callbacks; more than one shows the body was streamed rather than delivered
    // whole.
    int chunks { 0 };

    // Both callbacks capture this, so the Seen must outlive the send. Each returns Continue, so
    // the whole body is read.
    platform::http::ResponseHandler handler()
    {
        return {
            [this](const platform::http::ResponseHead& h) { head = h; return Flow::Continue; },
            [this](std::span<const char> c) { body.append(c.data(), c.size()); ++chunks; return Flow::Continue; },
        };
    }
};

// Sets only the address and overall time-out, leaving every other field at its Request default.
// Tests set method, headers or body afterwards.
platform::http::Request get(const std::string& url, std::chrono::milliseconds timeout = 10s)
{
    platform::http::Request r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

TEST(PublicRoots, HoldTheBuildMachinesBundle)
{
    // Checks that the bundle holds more than 50 certificates and that the PEM text starts with a
    // certificate block.
    EXPECT_GT(platform::public_root_count(), 50u);
    EXPECT_TRUE(platform::public_roots_pem().starts_with("-----BEGIN CERTIFICATE-----"));
}

TEST(HttpClient, SendsHeadersAndBodyAndStreamsTheAnswer)
{
    test_support::HttpsServer server;
    std::string agent, accept, type, body;
    server.routes().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        agent = req.get_header_value("User-Agent");
        accept = req.get_header_value("Accept");
        type = req.get_header_value("Content-Type");
        body = req.body;
        res.set_header("X-Extra", "yes");
        res.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    server.start();

    auto request = get(server.origin() + "/echo");
    request.method = platform::http::Method::Post;
    request.headers = { "Accept: application/json", "Content-Type: text/plain" };
    // Twelve bytes including the leading spaces and trailing newline; the server must receive them
    // unchanged.
    request.body = std::string("  pass word\n", 12);
    Seen seen;
    const auto ending = client_trusting(server.ca_pem()).send(request, seen.handler());

    ASSERT_EQ(ending, Ending::Complete);
    EXPECT_EQ(agent, "OrvaneHub/test");
    EXPECT_EQ(accept, "application/json");
    EXPECT_EQ(type, "text/plain");
    EXPECT_TRUE(body == request.body);
    ASSERT_TRUE(seen.head);
    EXPECT_EQ(seen.head->status, 200u);
    // Taken from the response's stated length, 100000 bytes.
    EXPECT_EQ(seen.head->content_length, 100000u);
    // Header lookup ignores case: "x-EXTRA" finds "X-Extra".
    EXPECT_EQ(seen.head->header("x-EXTRA"), "yes");
    EXPECT_EQ(seen.body.size(), 100000u);
    // 100000 bytes arrive in more than one chunk.
    EXPECT_GT(seen.chunks, 1);
}

TEST(HttpClient, HandsOverARedirectWithoutFollowingIt)
{
    test_support::HttpsServer server;
    std::atomic<int> target_hits { 0 };
    server.routes().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/target", 302);
    });
    server.routes().Get("/target", [&](const httplib::Request&, httplib::Response& res) {
        ++target_hits;
        res.set_content("{}", "application/json");
    });
    server.start();

    Seen seen;
    // A 302 counts as a complete exchange; its head goes to the caller.
    ASSERT_EQ(client_trusting(server.ca_pem()).send(get(server.origin() + "/moved"), seen.handler()), Ending::Complete);
    ASSERT_TRUE(seen.head);
    EXPECT_EQ(seen.head->status, 302u);
    EXPECT_EQ(seen.head->header("location"), "/target");
    // The redirect target was never requested.
    EXPECT_EQ(target_hits, 0);
}

TEST(HttpClient, RefusesEverythingButVerifiedHttps)
{
    test_support::HttpsServer server;
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    server.start();
    // A plain HTTP server that counts what reaches it.
    httplib::Server plain;
    std::atomic<int> plain_hits { 0 };
    plain.Get("/", [&](const httplib::Request&, httplib::Response&) { ++plain_hits; });
    // A plain HTTP server on a free loopback port, used to show that no request reaches it.
    const int plain_port = plain.bind_to_any_port("127.0.0.1");
    std::thread plain_thread([&] { plain.listen_after_bind(); });
    // Waits until it is listening, so any request the client did send would be counted.
    while (!plain.is_running())
        std::this_thread::yield();

    struct Case {
        std::string url;
        std::string roots;
    };
    // Cases: plain HTTP, FTP, an unrelated CA, a host-name mismatch, public roots only, a closed
    // port, and an unparseable address.
    const Case cases[] = {
        { "http://127.0.0.1:" + std::to_string(plain_port) + "/", server.ca_pem() },
        { "ftp://127.0.0.1:" + std::to_string(plain_port) + "/", server.ca_pem() },
        { server.origin() + "/", test_support::TestCertificates::unrelated_ca_pem() },
        // The server's certificate names 127.0.0.1; "localhost" fails host-name verification.
        { "https://localhost:" + std::to_string(server.port()) + "/", server.ca_pem() },
        // The public roots alone do not trust a test authority.
        { server.origin() + "/", platform::public_roots_pem() },
        { "https://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/", server.ca_pem() },
        { "not an address", server.ca_pem() },
    };
    for (const auto& c : cases) {
        Seen seen;
        // Each case fails with Failure::Transport before any head arrives.
        EXPECT_EQ(client_trusting(c.roots).send(get(c.url), seen.handler()), std::unexpected(Failure::Transport)) << c.url;
        EXPECT_FALSE(seen.head) << c.url;
    }
    EXPECT_EQ(plain_hits, 0);
    plain.stop();
    plain_thread.join();
}

TEST(HttpClient, RefusesAnAddressHoldingANulWithoutSendingIt)
{
    test_support::HttpsServer server;
    std::atomic<int> hits { 0 };
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("{}", "application/json");
    });
    server.start();

    // Cut at the NUL, the first would ask for "/api/.." (that is "/"); the second for "/api/a".
    for (const std::string& path : { std::string("/api/..\0tail", 12), std::string("/api/a\0", 7) }) {
        Seen seen;
        // Each address is refused with Failure::Transport and no head.
        EXPECT_EQ(client_trusting(server.ca_pem()).send(get(server.origin() + path), seen.handler()), std::unexpected(Failure::Transport));
        EXPECT_FALSE(seen.head);
    }
    // The server was never hit, so neither truncated path was requested.
    EXPECT_EQ(hits, 0);
    // Without the NUL the same address is asked for and answered.
    Seen seen;
    EXPECT_EQ(client_trusting(server.ca_pem()).send(get(server.origin() + "/api/a"), seen.handler()), Ending::Complete);
    // The one hit comes from the address without the NUL.
    EXPECT_EQ(hits, 1);
}

TEST(HttpClient, ConnectTimeOutCoversTheTlsHandshake)
{
    test_support::SilentListener silent;
    // No overall time-out is set: only the connect time-out can end this exchange.
    Seen seen;
    // 200 ms connect time-out; a 0 ms overall time-out means none.
    const auto ending = client_trusting(platform::public_roots_pem(), 200ms).send(get(silent.origin() + "/", 0ms), seen.handler());
    EXPECT_EQ(ending, std::unexpected(Failure::Transport));
    EXPECT_FALSE(seen.head);
}

TEST(HttpClient, OverallTimeOutEndsTheWaitForTheHeadOrTheBody)
{
    test_support::HttpsServer server;
    // Never answers, so the client waits for a head that never comes.
    server.routes().Get("/no-head", [&](const httplib::Request&, httplib::Response&) { server.hold_until_stopped(); });
    server.routes().Get("/slow-body", [&](const httplib::Request&, httplib::Response& res) {
        // Declares 1000 bytes, writes 3, then stalls until the server stops.
        res.set_content_provider(1000, "application/json", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0)
                return sink.write("[1,", 3);
            server.hold_until_stopped();
            return false;
        });
    });
    server.start();
    const auto client = client_trusting(server.ca_pem());

    Seen no_head;
    // After 300 ms the exchange fails with Failure::Transport, since no head arrived.
    EXPECT_EQ(client.send(get(server.origin() + "/no-head", 300ms), no_head.handler()), std::unexpected(Failure::Transport));
    EXPECT_FALSE(no_head.head);

    // Long enough for the TLS handshake and the head under the sanitizers on a loaded machine; the
    // body then stalls for good, so only the time-out can end the wait.
    Seen slow;
    // The head had already arrived, so the time-out is reported as Failure::Body, and the 3 bytes
    // read so far were delivered.
    EXPECT_EQ(client.send(get(server.origin() + "/slow-body", 3s), slow.handler()), std::unexpected(Failure::Body));
    ASSERT_TRUE(slow.head);
    EXPECT_EQ(slow.head->status, 200u);
    EXPECT_EQ(slow.body, "[1,");
}

TEST(HttpClient, ACutBodyFailsAndAStopReadsNoFurther)
{
    test_support::HttpsServer server;
    server.routes().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            // Writes 3 of the 1000 declared bytes, then returns false, so the response ends short.
            return offset == 0 && sink.write("[1,", 3);
        });
    });
    std::atomic<bool> finished { false };
    server.routes().Get("/long", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            // finished becomes true only if the whole 64 MiB stream was produced.
            if (offset >= 64 * 1024 * 1024) {
                finished = true;
                sink.done();
                return true;
            }
            return sink.write(std::string(16384, 'z').data(), 16384);
        });
    });
    server.start();
    const auto client = client_trusting(server.ca_pem());

    Seen cut;
    // A body shorter than its stated length fails with Failure::Body.
    EXPECT_EQ(client.send(get(server.origin() + "/cut"), cut.handler()), std::unexpected(Failure::Body));

    std::size_t received = 0;
    const platform::http::ResponseHandler stop_at_once {
        [](const platform::http::ResponseHead& head) {
            EXPECT_FALSE(head.content_length); // chunked: no size stated
            return Flow::Continue;
        },
        [&](std::span<const char> c) { received += c.size(); return Flow::Stop; },
    };
    EXPECT_EQ(client.send(get(server.origin() + "/long"), stop_at_once), Ending::Stopped);
    // Returning Stop on the first chunk ends reading: at most 64 KiB arrives, the send ends as
    // Stopped, and the server never finishes the stream.
    EXPECT_LE(received, 64u * 1024);
    EXPECT_FALSE(finished);

    bool body_seen = false;
    const platform::http::ResponseHandler refuse_head {
        [](const platform::http::ResponseHead&) { return Flow::Stop; },
        [&](std::span<const char>) { body_seen = true; return Flow::Continue; },
    };
    // Stopping at the head also gives Stopped, and the chunk callback never runs.
    EXPECT_EQ(client.send(get(server.origin() + "/long"), refuse_head), Ending::Stopped);
    EXPECT_FALSE(body_seen);
}

} // namespace

TEST(HttpClient, LaterExchangesGoOnOverTheClientsKeptConnection)
{
    test_support::HttpsServer server;
    std::mutex mutex;
    // The client port identifies the connection each request came over.
    std::vector<std::pair<int, std::string>> seen; // the client's port, its "X-First" header
    server.routes().Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        seen.emplace_back(req.remote_port, req.get_header_value("X-First"));
        res.set_content(std::string(64, 'x'), "text/plain");
    });
    server.start();

    const auto client = client_trusting(server.ca_pem());
    // Replaces the head callback with one that returns at_head, so a call can stop right after the
    // head.
    const auto send = [&](const platform::http::Client& c, std::vector<std::string> headers, Flow at_head = Flow::Continue) {
        auto request = get(server.origin() + "/n");
        request.headers = std::move(headers);
        Seen s;
        auto handler = s.handler();
        handler.head = [at_head](const platform::http::ResponseHead&) { return at_head; };
        return c.send(request, handler);
    };
    EXPECT_EQ(send(client, { "X-First: yes" }), Ending::Complete);
    EXPECT_EQ(send(client, {}), Ending::Complete);
    // The copy sends over the same kept connection as the original (seen[2] matches seen[0]).
    const platform::http::Client copy = client;
    EXPECT_EQ(send(copy, {}), Ending::Complete);
    // A client of its own has connections of its own.
    EXPECT_EQ(send(client_trusting(server.ca_pem()), {}), Ending::Complete);
    // An exchange stopped before its body ends leaves no half-read connection behind.
    EXPECT_EQ(send(client, {}, Flow::Stop), Ending::Stopped);
    // After the stopped exchange, this request still completes.
    EXPECT_EQ(send(client, {}), Ending::Complete);

    std::lock_guard lock(mutex);
    // Six requests reached the server, one for each send.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].second, "yes");
    // The X-First header went out only with the request that set it.
    EXPECT_EQ(seen[1].second, "") << "an earlier exchange's header went out again";
    // The second request reused the first request's connection.
    EXPECT_EQ(seen[1].first, seen[0].first);
    EXPECT_EQ(seen[2].first, seen[0].first);
    // A separately created client opened a new connection.
    EXPECT_NE(seen[3].first, seen[0].first);
}
