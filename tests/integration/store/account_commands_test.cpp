/*
 * Integration tests for the moonbase_hub account commands. Each test builds a Fixture, seeds or
 * clears the session kept in a keychain item, and scripts the store's answer for one identity
 * path. It then calls a command and checks both its JSON answer and what the keychain holds
 * afterwards. ScriptedStore serves a chosen status and body per path and records the requests it
 * receives, so a test can prove that a command sent nothing. unreachable() gives a copy of the
 * context aimed at a closed port, so one fixture can play an absent store without changing the
 * scripted one.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/src/moonbase_hub/account.hpp"
#include "app/src/moonbase_hub/client.hpp"
#include "platform/random_name.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/scripted_store.hpp"

namespace {

using orvane_hub::HubError;
using orvane_hub::moonbase_hub::MoonbaseContext;
using test_support::failed_with;
using test_support::ScriptedStore;
namespace mb = orvane_hub::moonbase_hub;

// The identity paths the commands call; tests script answers for them and count the requests made
// to them.
const std::string sign_in_path = "/api/customer/identity/sign-in";
const std::string refresh_path = "/api/customer/identity/refresh";
const std::string revoke_path = "/api/customer/identity/revoke";

// The commands against a scripted store over real TLS and the real Secret Service, on a keychain
// item of the test's own.
struct Fixture {
    ScriptedStore store;
    MoonbaseContext context;
    // Named from a random prefix, so each fixture reads and writes an item no other test uses;
    // context.session_service points the commands at it.
    customer::SessionStore keychain;
    framework::Runtime runtime { 1, 2 };

    Fixture()
        : keychain(platform::random_name("com.orvane.hub.test-").value() + ".moonbase")
    {
        // The commands reach the scripted server and trust only its certificate authority.
        context.endpoint.origin = store.origin();
        context.endpoint.roots_pem = store.ca_pem();
        context.session_service = keychain.name();
    }
    // The item may already be gone after a sign-out or a 401, so the result of the removal is
    // discarded.
    ~Fixture() { (void)keychain.remove(); }

    // Saves a session for customer c1 with access-1 and refresh-1, expiring at the given unix
    // second. An ASSERT inside a helper returns only from the helper, so a failed save ends here,
    // not the test.
    void store_session(std::uint64_t expires, const std::string& name = "Ann")
    {
        const customer::Session s { { "c1", name, "ann@example.com" }, "access-1", "refresh-1", expires };
        ASSERT_TRUE(keychain.save(s.to_json()));
    }
    // An empty optional means nothing is stored, which the tests read as signed out.
    std::optional<std::string> stored_text() { return keychain.load().value(); }

    // Scripts a 200 whose access token expires an hour from now and whose refresh token is
    // refresh-2, so a rotated session can be told apart from the stored one by that refresh token.
    void answer_identity(const std::string& path, const std::string& name = "Ann")
    {
        store.answer(path, { 200, ScriptedStore::identity_answer(ScriptedStore::access_token(customer::unix_now() + 3600, "2"), "refresh-2",
                                                                  "c1", "ann@example.com", name) });
    }

    // Only the copy changes, so the fixture's own context still reaches the store afterwards.
    MoonbaseContext unreachable() const
    {
        MoonbaseContext c = context;
        c.endpoint.origin = "https://127.0.0.1:" + std::to_string(test_support::closed_port());
        return c;
    }
};

TEST(MoonbaseSession, AnswersTheRefreshedCustomerWithKeysInOrder)
{
    Fixture f;
    // Fresh for an hour and without a display name, both in the stored customer and in the
    // refreshed one.
    f.store_session(customer::unix_now() + 3600, "");
    f.answer_identity(refresh_path, "");
    const auto answer = mb::moonbase_session(f.context);
    ASSERT_TRUE(answer);
    // An empty display name is answered as an empty string.
    EXPECT_EQ(answer->dump(), R"({"id":"c1","name":"","email":"ann@example.com","offline":false})");
    // Refreshed although the stored session was fresh.
    EXPECT_EQ(f.store.count(refresh_path), 1);
    // The rotated refresh token has replaced the stored one.
    EXPECT_TRUE(customer::Session::from_json(*f.stored_text())->refresh == "refresh-2");
}

TEST(MoonbaseSession, FallsBackToTheStoredCustomerWhenTheStoreCannotBeAsked)
{
    Fixture f;
    f.store_session(customer::unix_now() + 3600);
    const auto before = f.stored_text();

    // With no connection, the stored customer is answered with offline set rather than as an
    // error.
    const auto offline = mb::moonbase_session(f.unreachable());
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->dump(), R"({"id":"c1","name":"Ann","email":"ann@example.com","offline":true})");

    // An unexpected refresh status counts as unreachable too; the session stays.
    f.store.answer(refresh_path, { 503, "" });
    EXPECT_EQ(mb::moonbase_session(f.context).value().dump(), R"({"id":"c1","name":"Ann","email":"ann@example.com","offline":true})");
    // The stored text is compared whole, so neither the tokens nor the expiry changed.
    EXPECT_TRUE(f.stored_text() == before);

    (void)f.keychain.remove();
    // With nothing stored and nothing reachable, the answer is null, the signed-out value, not an
    // error.
    EXPECT_EQ(mb::moonbase_session(f.unreachable()), nlohmann::ordered_json(nullptr));
}

TEST(MoonbaseSession, SignedOutStatesAnswerNullAndOtherFailuresTheirCode)
{
    Fixture f;
    EXPECT_EQ(mb::moonbase_session(f.context), nlohmann::ordered_json(nullptr));
    EXPECT_EQ(f.store.received().size(), 0u);

    // Text that does not parse as a session counts as signed out.
    ASSERT_TRUE(f.keychain.save("not a session"));
    EXPECT_EQ(mb::moonbase_session(f.context), nlohmann::ordered_json(nullptr));

    f.store_session(customer::unix_now() + 3600);
    // A refused refresh signs out and deletes the stored session.
    f.store.answer(refresh_path, { 401, "" });
    EXPECT_EQ(mb::moonbase_session(f.context), nlohmann::ordered_json(nullptr));
    EXPECT_FALSE(f.stored_text());

    // A 2xx refresh without a refresh token is invalid, not offline, and keeps the old session.
    f.store_session(customer::unix_now() + 3600);
    const auto before = f.stored_text();
    f.store.answer(refresh_path, { 200, R"({"accessToken":"a.b","id":"c1","email":"ann@example.com"})" });
    EXPECT_TRUE(failed_with(mb::moonbase_session(f.context), HubError::MOONBASE_INVALID));
    EXPECT_TRUE(f.stored_text() == before);
}

TEST(MoonbaseSignIn, AnswersTheCustomerOrTheRefusalAndKeepsTheOldSessionOnFailure)
{
    Fixture f;
    f.store_session(customer::unix_now() + 3600, "Old");
    const auto before = f.stored_text();

    f.store.answer(sign_in_path, { 401, R"({"title":"Unauthorized"})" });
    EXPECT_TRUE(failed_with(mb::moonbase_sign_in(f.context, "ann@example.com", "wrong"), HubError::MOONBASE_CREDENTIALS));
    f.store.answer(sign_in_path, { 403, R"({"detail":"Your account is locked"})" });
    EXPECT_TRUE(failed_with(mb::moonbase_sign_in(f.context, "ann@example.com", "pw"), HubError::MOONBASE_LOCKED));
    // An address without @ is refused before any request is made, and the unreachable call reaches
    // no store, so only two sign-in requests are counted below.
    EXPECT_TRUE(failed_with(mb::moonbase_sign_in(f.context, "no-at-sign", "pw"), HubError::MOONBASE_CREDENTIALS));
    EXPECT_TRUE(failed_with(mb::moonbase_sign_in(f.unreachable(), "ann@example.com", "pw"), HubError::MOONBASE_UNAVAILABLE));
    EXPECT_EQ(f.store.count(sign_in_path), 2);
    EXPECT_TRUE(f.stored_text() == before);

    f.answer_identity(sign_in_path, "Ann");
    // Spaces around the address do not stop the sign-in.
    const auto answer = mb::moonbase_sign_in(f.context, " ann@example.com ", "pw");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"id":"c1","name":"Ann","email":"ann@example.com","offline":false})");
    EXPECT_TRUE(customer::Session::from_json(*f.stored_text())->refresh == "refresh-2");
}

TEST(MoonbaseSignOut, SignsOutLocallyWhateverTheStoreSays)
{
    Fixture f;
    f.store_session(customer::unix_now() + 3600);
    // Revocation fails without a store, so the answer is false, yet the local session is removed
    // all the same.
    EXPECT_EQ(mb::moonbase_sign_out(f.unreachable()), nlohmann::ordered_json(false));
    EXPECT_FALSE(f.stored_text());

    f.store_session(customer::unix_now() + 3600);
    f.store.answer(revoke_path, { 200, "" });
    EXPECT_EQ(mb::moonbase_sign_out(f.context), nlohmann::ordered_json(true));
    EXPECT_FALSE(f.stored_text());
    // A second sign-out, with nothing stored, answers false even though the store would accept a
    // revoke.
    EXPECT_EQ(mb::moonbase_sign_out(f.context), nlohmann::ordered_json(false));
}

TEST(SignedIn, ReadsTheStoredCustomerAndAUsableToken)
{
    Fixture f;
    EXPECT_TRUE(failed_with(mb::signed_in(f.runtime, f.context), HubError::MOONBASE_SIGNED_OUT));

    f.store_session(customer::unix_now() + 3600);
    const auto fresh = mb::signed_in(f.runtime, f.context);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->access_token == "access-1");
    EXPECT_EQ(fresh->customer.name, "Ann");
    // A session fresh for an hour is used as stored, without any request to the store.
    EXPECT_EQ(f.store.received().size(), 0u);

    // Ten seconds before expiry already counts as due for a refresh.
    f.store_session(customer::unix_now() + 10);
    f.answer_identity(refresh_path, "Ann");
    const auto refreshed = mb::signed_in(f.runtime, f.context);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(f.store.count(refresh_path), 1);
    // The token handed back is the one that was just saved.
    EXPECT_TRUE(refreshed->access_token == customer::Session::from_json(*f.stored_text())->access);

    f.store_session(customer::unix_now() + 10);
    // A 404 on refresh also signs out and clears the item.
    f.store.answer(refresh_path, { 404, "" });
    EXPECT_TRUE(failed_with(mb::signed_in(f.runtime, f.context), HubError::MOONBASE_SIGNED_OUT));
    EXPECT_FALSE(f.stored_text());
}

TEST(SignedIn, ACustomerApi401LeavesNothingForTheNextCommand)
{
    Fixture f;
    f.store_session(customer::unix_now() + 3600);
    f.store.answer("/api/customer/storefront", { 401, "" });
    auto entry = mb::signed_in(f.runtime, f.context);
    ASSERT_TRUE(entry);
    const auto client = mb::client(f.context);
    ASSERT_TRUE(client);
    // A 401 from the customer API itself clears the stored session.
    EXPECT_TRUE(failed_with(mb::customer_get(*client, entry->account, entry->access_token, "/api/customer/storefront"),
                            HubError::MOONBASE_SIGNED_OUT));
    EXPECT_FALSE(f.stored_text());
    const auto requests = f.store.received().size();
    EXPECT_TRUE(failed_with(mb::signed_in(f.runtime, f.context), HubError::MOONBASE_SIGNED_OUT));
    // The next signed_in call fails from the empty keychain without sending any request.
    EXPECT_EQ(f.store.received().size(), requests);
}

TEST(BlockingPart, AnEscapingExceptionIsUnavailable)
{
    // The bad_alloc escapes the callable; blocking_part answers it as an unavailable store instead
    // of letting it propagate.
    const auto answer = mb::blocking_part([]() -> std::expected<nlohmann::ordered_json, HubError> { throw std::bad_alloc(); });
    EXPECT_TRUE(failed_with(answer, HubError::MOONBASE_UNAVAILABLE));
}

} // namespace
