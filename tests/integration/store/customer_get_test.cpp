/*
 * Tests customer_get, the bearer-token GET for paths under /api/customer/: its path guard, how
 * statuses map to HubError values, the body size limit, transport failures and time-outs, and when
 * a 401 forgets the stored session. Fixture::get builds a fresh CustomerAccount over an in-memory
 * secret store and a fresh client on each call. It always sends the token tok+en/1, whose + and /
 * show whether it travels unaltered. The late-401 test holds one request inside a store handler
 * with a condition variable while a sign-in completes, so the two happen in a fixed order.
 */
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "app/src/moonbase_hub/client.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/memory_secret_store.hpp"
#include "tests/support/scripted_store.hpp"

namespace {

using namespace std::chrono_literals;
using orvane_hub::HubError;
using orvane_hub::moonbase_hub::MoonbaseContext;
using test_support::failed_with;
using test_support::MemorySecretStore;
using test_support::ScriptedStore;

const std::string storefront = "/api/customer/storefront";

struct Fixture {
    ScriptedStore store;
    MemorySecretStore secrets;
    // One lock shared by every account the fixture makes, including the one the late-401 test
    // builds directly.
    customer::RefreshLock lock;

    // Twenty seconds by default; the time-out tests pass 300 ms so that a stalled answer fails
    // quickly.
    MoonbaseContext context(std::chrono::milliseconds timeout = 20s) const
    {
        MoonbaseContext c;
        c.endpoint.origin = store.origin();
        c.endpoint.roots_pem = store.ca_pem();
        c.customer_api_timeout = timeout;
        return c;
    }

    std::expected<nlohmann::json, HubError> get(std::string_view path, std::chrono::milliseconds timeout = 20s)
    {
        // A new account for each call, over the same secrets and lock, so every call sees what
        // earlier calls and sign-ins stored.
        customer::CustomerAccount<MemorySecretStore> account(secrets, context().endpoint, lock);
        const auto client = orvane_hub::moonbase_hub::client(context(timeout));
        // A client that cannot be built answers its own error, and no request is made.
        if (!client)
            return std::unexpected(client.error());
        return orvane_hub::moonbase_hub::customer_get(*client, account, "tok+en/1", path);
    }
};

TEST(CustomerGet, SendsTheTokenAndAnswersTheDocument)
{
    Fixture f;
    f.store.answer(storefront, { 200, R"({"products":[]})" });
    const auto document = f.get(storefront);
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, (nlohmann::json { { "products", nlohmann::json::array() } }));
    const auto seen = f.store.received().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_TRUE(seen.headers.find("Authorization")->second == "Bearer tok+en/1");
    EXPECT_EQ(seen.headers.find("Accept")->second, "application/json");
    EXPECT_EQ(seen.headers.find("User-Agent")->second, "OrvaneHub/0.2.5");

    // Any JSON value is a document; shape checks are the callers'.
    f.store.answer(storefront, { 200, "null" });
    EXPECT_EQ(f.get(storefront), nlohmann::json(nullptr));
    // A 203 is accepted like a 200.
    f.store.answer(storefront, { 203, "[1]" });
    EXPECT_EQ(f.get(storefront), nlohmann::json::array({ 1 }));
}

TEST(CustomerGet, AddressesThatFailTheGuardAreNeverSent)
{
    Fixture f;
    // Each case fails the guard in its own way: outside the prefix, relative, a dot segment, a dot
    // segment before a query, an encoded one, a fragment, an authority-like start, and empty.
    const char* paths[] = {
        "/api/other",
        "api/customer/x",
        "/api/customer/../admin",
        "/api/customer/..?x=1",
        "/api/customer/%2e%2e/admin",
        "/api/customer/x#y",
        "@evil.example/api/customer/",
        "",
    };
    for (const char* path : paths)
        EXPECT_TRUE(failed_with(f.get(path), HubError::MOONBASE_INVALID)) << path;
    // The guard runs before any connection is made, so the store saw nothing.
    EXPECT_EQ(f.store.received().size(), 0u);
}

TEST(CustomerGet, StatusesDecideBeforeTheBodyIsRead)
{
    struct Case {
        ScriptedStore::Answer answer;
        HubError expected;
    };
    // A 403 or 404 means the product is not owned; other refusals, server errors and redirects are
    // unavailable; a 200 whose body is empty or cut short is invalid.
    const Case cases[] = {
        { { 403, "{}" }, HubError::MOONBASE_NOT_OWNED },
        { { 404, "{}" }, HubError::MOONBASE_NOT_OWNED },
        { { 400, "{}" }, HubError::MOONBASE_UNAVAILABLE },
        { { 402, "{}" }, HubError::MOONBASE_UNAVAILABLE },
        { { 500, "{}" }, HubError::MOONBASE_UNAVAILABLE },
        { { 302, "", "text/plain", { { "Location", "/api/customer/elsewhere" } } }, HubError::MOONBASE_UNAVAILABLE },
        { { 200, "" }, HubError::MOONBASE_INVALID },
        { { 200, "{\"a\":" }, HubError::MOONBASE_INVALID },
    };
    Fixture f;
    // Not a valid session, only a marker that shows the stored text is left alone.
    f.secrets.put("session");
    for (const auto& c : cases) {
        f.store.answer(storefront, c.answer);
        EXPECT_TRUE(failed_with(f.get(storefront), c.expected)) << c.answer.status;
    }
    // The redirect target is never requested.
    EXPECT_EQ(f.store.count("/api/customer/elsewhere"), 0);
    // None of these touch the stored session.
    EXPECT_TRUE(f.secrets.text() == "session");
}

TEST(CustomerGet, A401ForgetsTheSessionBeforeAnswering)
{
    Fixture f;
    // Its access token equals the token get sends, so the 401 applies to this very session.
    f.secrets.put(customer::Session { { "c1", "Ann", "ann@example.com" }, "tok+en/1", "r1", 0 }.to_json());
    f.store.answer(storefront, { 401, "{}" });
    EXPECT_TRUE(failed_with(f.get(storefront), HubError::MOONBASE_SIGNED_OUT));
    EXPECT_FALSE(f.secrets.text());
}

TEST(CustomerGet, ALate401LeavesANewerSessionAlone)
{
    Fixture f;
    f.secrets.put(customer::Session { { "c1", "Ann", "ann@example.com" }, "tok+en/1", "r1", 0 }.to_json());
    // Expires at 4,000,000,000 unix seconds, far ahead of any test run.
    const std::string newer = ScriptedStore::access_token(4'000'000'000, "2");
    f.store.answer("/api/customer/identity/sign-in", { 200, ScriptedStore::identity_answer(newer, "r2", "c1", "ann@example.com", "Ann") });

    // The storefront request is held at the store until the customer has signed in again.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;
    // Marks the arrival, wakes the test, then blocks until released and only then answers 401.
    f.store.handle(storefront, [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        res.status = 401;
        res.set_content("{}", "application/json");
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    // The GET runs on its own thread so the test can sign in while the request is held.
    auto held = std::async(std::launch::async, [&] { return f.get(storefront); });
    bool came = false;
    {
        // Bounded only so that a request that never arrives fails the test instead of hanging it.
        std::unique_lock lock(mutex);
        came = changed.wait_for(lock, 120s, [&] { return arrived; });
    }
    // Released on failure too; otherwise a late-arriving request would block its handler, and the
    // future's destructor, which waits for the async call, would hang the test.
    if (!came)
        release();
    ASSERT_TRUE(came);
    // The sign-in stores a newer session while the storefront request is still waiting.
    customer::CustomerAccount<MemorySecretStore> account(f.secrets, f.context().endpoint, f.lock);
    const auto signed_in = account.sign_in("ann@example.com", "pw");
    release();
    ASSERT_TRUE(signed_in);

    // The held call still answers signed out, but the 401 forgets only the session it was sent
    // with, so the newer one stays.
    EXPECT_TRUE(failed_with(held.get(), HubError::MOONBASE_SIGNED_OUT));
    const auto text = f.secrets.text();
    ASSERT_TRUE(text);
    const auto kept = customer::Session::from_json(*text);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->access == newer);
}

TEST(CustomerGet, BodiesUpToFourMebibytesAreRead)
{
    Fixture f;
    // Two quotes plus customer_api_limit - 2 letters make a JSON string of exactly
    // customer_api_limit bytes.
    const std::string at_limit = "\"" + std::string(orvane_hub::moonbase_hub::customer_api_limit - 2, 'x') + "\"";
    f.store.answer(storefront, { 200, at_limit });
    const auto accepted = f.get(storefront);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->get_ref<const std::string&>().size(), orvane_hub::moonbase_hub::customer_api_limit - 2);

    // One trailing space, still valid JSON, puts the body one byte past the limit.
    f.store.answer(storefront, { 200, at_limit + " " });
    EXPECT_TRUE(failed_with(f.get(storefront), HubError::MOONBASE_INVALID));

    // Without a stated length too: the limit holds for the bytes received.
    f.store.handle(storefront, [&](const httplib::Request&, httplib::Response& res) {
        // With no Content-Length, the body goes out in pieces of up to 65536 bytes. At offset
        // at_limit.size() one extra space is sent, and at the next offset the stream ends, giving
        // limit + 1 bytes in all.
        res.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
            if (offset > at_limit.size()) {
                sink.done();
                return true;
            }
            const std::string piece = offset < at_limit.size() ? at_limit.substr(offset, 65536) : std::string(" ");
            return sink.write(piece.data(), piece.size());
        });
    });
    EXPECT_TRUE(failed_with(f.get(storefront), HubError::MOONBASE_INVALID));
}

TEST(CustomerGet, TransportFailuresAndTimeOutsAreUnavailable)
{
    Fixture f;
    // Accepts the request but sends no head until the server stops.
    f.store.handle("/api/customer/no-head", [&](const httplib::Request&, httplib::Response&) { f.store.server().hold_until_stopped(); });
    f.store.handle("/api/customer/slow-body", [&](const httplib::Request&, httplib::Response& res) {
        // Announces 100 bytes, sends three, then stalls.
        res.set_content_provider(100, "application/json", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0)
                return sink.write("[1,", 3);
            f.store.server().hold_until_stopped();
            return false;
        });
    });
    f.store.handle("/api/customer/cut", [&](const httplib::Request&, httplib::Response& res) {
        // Announces 100 bytes and sends three; returning false after that drops the connection.
        res.set_content_provider(100, "application/json", [&](size_t offset, size_t, httplib::DataSink& sink) {
            return offset == 0 && sink.write("[1,", 3);
        });
    });
    EXPECT_TRUE(failed_with(f.get("/api/customer/no-head", 300ms), HubError::MOONBASE_UNAVAILABLE));
    EXPECT_TRUE(failed_with(f.get("/api/customer/slow-body", 300ms), HubError::MOONBASE_UNAVAILABLE));
    // The cut body fails at once, so the default time-out is enough.
    EXPECT_TRUE(failed_with(f.get("/api/customer/cut"), HubError::MOONBASE_UNAVAILABLE));

    MoonbaseContext untrusted = f.context();
    // The store's certificate does not chain to this authority, so the handshake fails.
    untrusted.endpoint.roots_pem = test_support::TestCertificates::unrelated_ca_pem();
    MoonbaseContext closed = f.context();
    closed.endpoint.origin = "https://127.0.0.1:" + std::to_string(test_support::closed_port());
    for (const auto& context : { untrusted, closed }) {
        auto account = customer::CustomerAccount<MemorySecretStore>(f.secrets, context.endpoint, f.lock);
        const auto client = orvane_hub::moonbase_hub::client(context);
        // Building the client succeeds in both cases; the failure shows only when the request is
        // made.
        ASSERT_TRUE(client);
        EXPECT_TRUE(failed_with(orvane_hub::moonbase_hub::customer_get(*client, account, "t", storefront), HubError::MOONBASE_UNAVAILABLE));
    }
}

} // namespace
