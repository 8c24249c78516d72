/*
 * Integration tests of customer::identity_post against a ScriptedStore, a scripted HTTPS server
 * that records every request it receives. The tests check that the call sends its text body as a
 * POST, returns every HTTP status as data, and parses the body as JSON, leaving the answer null
 * when the body is empty, unparseable, over the size limit or cut short. Each test builds a
 * working endpoint from the store and then changes one field. A run with no answer, an untrusted
 * CA, a plain-HTTP origin or a closed port must fail with MOONBASE_UNAVAILABLE.
 */
#include <string>

#include <gtest/gtest.h>

#include "customer/identity.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/scripted_store.hpp"

namespace {

using namespace std::chrono_literals;
using orvane_hub::HubError;
using test_support::failed_with;
using test_support::ScriptedStore;

// Builds an endpoint that trusts the store's own CA, so any failure in a test comes from the field
// that test changes afterwards.
customer::StoreEndpoint endpoint_of(const ScriptedStore& store)
{
    customer::StoreEndpoint e;
    e.origin = store.origin();
    e.roots_pem = store.ca_pem();
    return e;
}

const std::string refresh_path = "/api/customer/identity/refresh";

TEST(IdentityPost, SendsPlainTextAndAnswersEveryStatusAsData)
{
    ScriptedStore store;
    const auto endpoint = endpoint_of(store);
    store.answer(refresh_path, { 403, R"({"detail":"locked"})" });
    // The query string is passed already percent-encoded; the check at the seen target shows it
    // reaches the server byte for byte, neither decoded nor encoded again.
    const auto forbidden = customer::identity_post(endpoint, refresh_path + "?token=r%2B1", " body\n");
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(forbidden->status, 403);
    EXPECT_EQ(forbidden->answer, (nlohmann::json { { "detail", "locked" } }));

    // back() is the most recent request, so it is the POST just made.
    const auto seen = store.received().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_TRUE(seen.target == refresh_path + "?token=r%2B1");
    EXPECT_TRUE(seen.body == " body\n");
    EXPECT_EQ(seen.headers.find("Accept")->second, "application/json");
    EXPECT_EQ(seen.headers.find("Content-Type")->second, "text/plain");
    EXPECT_EQ(seen.headers.find("User-Agent")->second, "OrvaneHub/0.1.0");

    struct Case {
        ScriptedStore::Answer answer;
        unsigned status;
        nlohmann::json expected;
    };
    // Each case replaces the scripted answer before the call. Non-JSON, empty and unparseable
    // bodies all read as a null answer, while the status is kept whatever it is.
    const Case cases[] = {
        { { 200, R"([1,2])" }, 200, nlohmann::json::array({ 1, 2 }) },
        { { 500, "<html>oops</html>", "text/html" }, 500, nullptr },
        { { 200, "" }, 200, nullptr },
        { { 200, "{\"a\":\"\xff\"}" }, 200, nullptr },
        // A redirect is answered as it is, not followed.
        { { 302, "", "text/plain", { { "Location", "/elsewhere" } } }, 302, nullptr },
    };
    for (const auto& c : cases) {
        store.answer(refresh_path, c.answer);
        const auto reply = customer::identity_post(endpoint, refresh_path, "x");
        ASSERT_TRUE(reply) << c.answer.body;
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->answer, c.expected) << c.answer.body;
    }
    // No request reached the Location target, so the 302 was returned as it came and not followed.
    EXPECT_EQ(store.count("/elsewhere"), 0);
}

TEST(IdentityPost, ReadsAnswersUpToTheLimitAndNoFurther)
{
    ScriptedStore store;
    const auto endpoint = endpoint_of(store);
    // A JSON string of exactly the limit: the quotes and the letters in between.
    const std::string at_limit = "\"" + std::string(customer::identity_answer_limit - 2, 'x') + "\"";
    store.answer(refresh_path, { 200, at_limit });
    const auto accepted = customer::identity_post(endpoint, refresh_path, "x");
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->answer.is_string());
    EXPECT_EQ(accepted->answer.get_ref<const std::string&>().size(), customer::identity_answer_limit - 2);

    // One byte past the limit gives a null answer but keeps the status; 201 shows the status is
    // still read from the head.
    store.answer(refresh_path, { 201, at_limit + " " });
    const auto over = customer::identity_post(endpoint, refresh_path, "x");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 201);
    EXPECT_TRUE(over->answer.is_null());
}

TEST(IdentityPost, NoAnswerIsUnavailable)
{
    ScriptedStore store;
    // The handler never returns before shutdown, so no head arrives and the 300 ms time-out ends
    // the call.
    store.handle(refresh_path, [&](const httplib::Request&, httplib::Response&) { store.server().hold_until_stopped(); });
    auto endpoint = endpoint_of(store);
    endpoint.identity_timeout = 300ms;
    EXPECT_TRUE(failed_with(customer::identity_post(endpoint, refresh_path, "x"), HubError::MOONBASE_UNAVAILABLE));

    // A body that stops coming keeps the status and reads as no body. The time-out is long enough
    // for the head to come first even on a loaded machine under the sanitizers.
    endpoint.identity_timeout = 3s;
    store.handle(refresh_path, [&](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        // Declares a 100-byte body but writes only the first 5 bytes and then stalls. The 401 head
        // is complete while the body never is, so the answer must come back null with the status
        // intact.
        res.set_content_provider(100, "application/json", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0)
                return sink.write("{\"a\":", 5);
            store.server().hold_until_stopped();
            return false;
        });
    });
    const auto cut = customer::identity_post(endpoint, refresh_path, "x");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 401);
    EXPECT_TRUE(cut->answer.is_null());

    // Three transport failures, each from a changed endpoint: a CA that did not issue the server's
    // certificate, a plain http origin, and a port where nothing listens. All of them must give
    // MOONBASE_UNAVAILABLE.
    auto untrusted = endpoint_of(store);
    untrusted.roots_pem = test_support::TestCertificates::unrelated_ca_pem();
    EXPECT_TRUE(failed_with(customer::identity_post(untrusted, refresh_path, "x"), HubError::MOONBASE_UNAVAILABLE));
    auto plain = endpoint_of(store);
    plain.origin = "http://127.0.0.1:" + std::to_string(store.server().port());
    EXPECT_TRUE(failed_with(customer::identity_post(plain, refresh_path, "x"), HubError::MOONBASE_UNAVAILABLE));
    auto nobody = endpoint_of(store);
    nobody.origin = "https://127.0.0.1:" + std::to_string(test_support::closed_port());
    EXPECT_TRUE(failed_with(customer::identity_post(nobody, refresh_path, "x"), HubError::MOONBASE_UNAVAILABLE));
}

} // namespace
