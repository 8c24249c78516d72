/*
 * Tests the customer account type on its own: an in-memory secret store stands in for the
 * keychain, a scripted store answers over real TLS, and a fixed clock makes every expiry exact.
 * Each test stores a starting session, scripts the identity answers, makes a fresh account from
 * the fixture and then checks the result together with what the store received and what the secret
 * store kept. The groups cover sign-in validation and refusals, token freshness and refresh,
 * storage failures, a single refresh for concurrent callers, sign-out and forget, and how an
 * exception under the session lock breaks later sign-in and token calls.
 */
#include <condition_variable>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "customer/customer_account.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/memory_secret_store.hpp"
#include "tests/support/scripted_store.hpp"

namespace {

using namespace std::chrono_literals;
using customer::Force;
using customer::Session;
using orvane_hub::HubError;
using test_support::failed_with;
using test_support::MemorySecretStore;
using test_support::ScriptedStore;

const std::string sign_in_path = "/api/customer/identity/sign-in";
const std::string refresh_path = "/api/customer/identity/refresh";
const std::string revoke_path = "/api/customer/identity/revoke";

// Unix seconds returned by every account's clock; all expiries below are offsets from it.
constexpr std::uint64_t now = 1'800'000'000;

// An account over an in-memory store, talking to a scripted store over real TLS, with its own session
// lock (so that a test that breaks it leaves the process-wide one alone) and a fixed clock.
struct Fixture {
    ScriptedStore store;
    MemorySecretStore secrets;
    customer::RefreshLock lock;

    // Makes a new account on each call, all sharing the same secret store, lock and endpoint, so
    // several accounts see one stored session.
    customer::CustomerAccount<MemorySecretStore> account()
    {
        customer::StoreEndpoint e;
        e.origin = store.origin();
        e.roots_pem = store.ca_pem();
        return customer::CustomerAccount<MemorySecretStore>(secrets, e, lock, [] { return now; });
    }

    // A stored session expiring `expires`, with tokens that name the generation.
    Session stored_session(std::uint64_t expires, const std::string& generation = "1", const std::string& name = "Ann")
    {
        // Stored tokens are "access-N" and "refresh+N" while answered ones are "refresh-N", so a
        // saved token shows where it came from, and the "+" checks that it is escaped as "%2B" in
        // a query.
        Session s { { "c1", name, "ann@example.com" }, "access-" + generation, "refresh+" + generation, expires };
        secrets.put(s.to_json());
        return s;
    }

    void answer_identity(const std::string& path, int status, const std::string& generation, const std::string& name = "Ann")
    {
        store.answer(path, { status, ScriptedStore::identity_answer(ScriptedStore::access_token(now + 3600, generation), "refresh-" + generation,
                                                                     "c1", "ann@example.com", name) });
    }

    // Parses whatever text the secret store holds; nullopt when it holds nothing.
    std::optional<Session> saved() const
    {
        const auto text = secrets.text();
        return text ? Session::from_json(*text) : std::nullopt;
    }
};

TEST(CustomerAccountSignIn, LocalChecksRefuseWithoutARequest)
{
    Fixture f;
    f.stored_session(now + 3600);
    const auto before = f.secrets.text();
    auto account = f.account();
    // Refused: no at sign, empty, blank after trimming, a 321-character address, an empty password
    // and a 1025-character one. The next test accepts a 319-character address and a 1024-character
    // password.
    const std::pair<std::string, std::string> refused[] = {
        { "no-at-sign", "pw" },
        { "", "pw" },
        { " \n ", "pw" },
        { std::string(319, 'a') + "@b", "pw" },
        { "a@b", "" },
        { "a@b", std::string(1025, 'p') },
    };
    for (const auto& [email, password] : refused)
        EXPECT_TRUE(failed_with(account.sign_in(email, password), HubError::MOONBASE_CREDENTIALS)) << email.size();
    EXPECT_EQ(f.store.received().size(), 0u);
    // Local refusals neither send a request nor touch the stored session.
    EXPECT_TRUE(f.secrets.text() == before);
}

TEST(CustomerAccountSignIn, SendsTheTrimmedAddressAndTheExactPasswordAndSavesTheSession)
{
    Fixture f;
    f.stored_session(now + 3600, "old");
    f.answer_identity(sign_in_path, 200, "new", "");
    auto account = f.account();
    // After trimming, the address is 6 + 313 = 319 characters; in the query "+" and "@" are
    // percent-encoded, while the password, leading spaces included, is sent unchanged as the body.
    const std::string email = "\n ann+x@" + std::string(320 - 7, 'e') + " \t";
    const std::string password = "  " + std::string(1022, 'p');

    const auto signed_in = account.sign_in(email, password);
    ASSERT_TRUE(signed_in);
    // On sign-in the answered empty name replaces the stored one, unlike the refresh below.
    EXPECT_EQ(*signed_in, (customer::Customer { "c1", "", "ann@example.com" }));
    const auto seen = f.store.received().at(0);
    EXPECT_EQ(seen.target, sign_in_path + "?email=ann%2Bx%40" + std::string(320 - 7, 'e') + "&scheme=JWT");
    EXPECT_TRUE(seen.body == password);
    const auto saved = f.saved();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->refresh == "refresh-new");
    // The saved expiry is the one the answered access token was built with, now + 3600.
    EXPECT_EQ(saved->expires, now + 3600);
}

TEST(CustomerAccountSignIn, RefusalsLeaveTheStoredSessionAlone)
{
    Fixture f;
    f.stored_session(now + 3600);
    const auto before = f.secrets.text();
    auto account = f.account();
    struct Case {
        ScriptedStore::Answer answer;
        HubError expected;
    };
    // The two 403s differ only in their detail text; a 200 lacking a refresh token is invalid
    // rather than a session.
    const Case cases[] = {
        { { 401, R"({"title":"Unauthorized"})" }, HubError::MOONBASE_CREDENTIALS },
        { { 403, R"({"detail":"E-mail not confirmed"})" }, HubError::MOONBASE_EMAIL_UNCONFIRMED },
        { { 403, R"({"detail":"Account locked"})" }, HubError::MOONBASE_LOCKED },
        { { 404, "" }, HubError::MOONBASE_NO_ACCOUNT },
        { { 429, "" }, HubError::MOONBASE_RATE_LIMITED },
        { { 503, "" }, HubError::MOONBASE_UNAVAILABLE },
        { { 200, R"({"accessToken":"a.b","id":"c1","email":"e@x"})" }, HubError::MOONBASE_INVALID },
    };
    for (const auto& c : cases) {
        f.store.answer(sign_in_path, c.answer);
        EXPECT_TRUE(failed_with(account.sign_in("ann@example.com", "pw"), c.expected)) << c.answer.status;
        EXPECT_TRUE(f.secrets.text() == before);
    }

    f.answer_identity(sign_in_path, 200, "new");
    // A failed save is a storage error, and the old session stays as it was.
    f.secrets.item().fail_save = true;
    EXPECT_TRUE(failed_with(account.sign_in("ann@example.com", "pw"), HubError::MOONBASE_STORAGE));
    f.secrets.item().fail_save = false;
    EXPECT_TRUE(f.secrets.text() == before);
}

TEST(CustomerAccountToken, AFreshSessionNeedsNoRequestAStaleOneIsRefreshed)
{
    Fixture f;
    // 301 seconds left counts as fresh, so the stored access token comes back without a request.
    f.stored_session(now + 301, "1", "Ann");
    auto account = f.account();
    EXPECT_TRUE(account.token(Force::No) == "access-1");
    EXPECT_EQ(f.store.received().size(), 0u);

    // Exactly 300 seconds left is stale. An empty name in the answer keeps the stored one.
    f.stored_session(now + 300, "1", "Ann");
    f.answer_identity(refresh_path, 200, "2", "");
    const auto refreshed = account.token(Force::No);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(*refreshed == ScriptedStore::access_token(now + 3600, "2"));
    const auto seen = f.store.received().back();
    // A refresh sends the stored refresh token in the query, escaped, and the current access token
    // as the body.
    EXPECT_TRUE(seen.target == refresh_path + "?token=refresh%2B1");
    EXPECT_TRUE(seen.body == "access-1");
    EXPECT_EQ(f.saved()->customer.name, "Ann");
    EXPECT_TRUE(f.saved()->refresh == "refresh-2");

    // Forced: refreshed although fresh; a new name replaces the old one, and renew answers it.
    f.answer_identity(refresh_path, 200, "3", "Annie");
    const auto renewed = account.renew();
    ASSERT_TRUE(renewed);
    EXPECT_TRUE(renewed->access == ScriptedStore::access_token(now + 3600, "3"));
    EXPECT_EQ(renewed->customer.name, "Annie");
    // Two refreshes in all: the stale one and the forced one.
    EXPECT_EQ(f.store.count(refresh_path), 2);
}

TEST(CustomerAccountToken, RefusedRefreshesEndTheSessionOtherFailuresKeepIt)
{
    struct Case {
        ScriptedStore::Answer answer;
        HubError expected;
        bool kept;
    };
    // Only 401, 403 and 404 end the session; payment, rate-limit, server errors, a redirect (not
    // followed) and an invalid 200 keep it, so the next call tries again.
    const Case cases[] = {
        { { 401, "" }, HubError::MOONBASE_SIGNED_OUT, false },
        { { 403, "" }, HubError::MOONBASE_SIGNED_OUT, false },
        { { 404, "" }, HubError::MOONBASE_SIGNED_OUT, false },
        { { 402, "" }, HubError::MOONBASE_UNAVAILABLE, true },
        { { 429, "" }, HubError::MOONBASE_UNAVAILABLE, true },
        { { 500, "" }, HubError::MOONBASE_UNAVAILABLE, true },
        { { 302, "", "text/plain", { { "Location", "/x" } } }, HubError::MOONBASE_UNAVAILABLE, true },
        { { 200, R"({"accessToken":"a.b","id":"c1","email":"e@x"})" }, HubError::MOONBASE_INVALID, true },
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps request counts and stored text from carrying over.
        Fixture f;
        // Expiring exactly now, so every call must refresh.
        f.stored_session(now);
        const auto before = f.secrets.text();
        f.store.answer(refresh_path, c.answer);
        auto account = f.account();
        EXPECT_TRUE(failed_with(account.token(Force::No), c.expected)) << c.answer.status;
        EXPECT_EQ(f.secrets.text() == before, c.kept) << c.answer.status;
        if (c.kept) {
            // The next call tries again.
            EXPECT_TRUE(failed_with(account.token(Force::No), c.expected));
            // The first failing refresh plus the retry.
            EXPECT_EQ(f.store.count(refresh_path), 2);
        }
    }
}

TEST(CustomerAccountToken, NothingUsableStoredIsSignedOutAndAStoreFailureIsStorage)
{
    Fixture f;
    auto account = f.account();
    EXPECT_TRUE(failed_with(account.token(Force::No), HubError::MOONBASE_SIGNED_OUT));
    EXPECT_TRUE(failed_with(account.renew(), HubError::MOONBASE_SIGNED_OUT));
    EXPECT_FALSE(account.stored());

    // Unparsable text counts as signed out but is left in place, and no request is made for it.
    f.secrets.put("not a session");
    EXPECT_TRUE(failed_with(account.token(Force::No), HubError::MOONBASE_SIGNED_OUT));
    EXPECT_FALSE(account.stored());
    EXPECT_TRUE(f.secrets.text() == "not a session");
    EXPECT_EQ(f.store.received().size(), 0u);

    f.stored_session(now);
    f.answer_identity(refresh_path, 200, "2");
    f.secrets.item().fail_save = true;
    const auto before = f.secrets.text();
    EXPECT_TRUE(failed_with(account.token(Force::No), HubError::MOONBASE_STORAGE));
    EXPECT_TRUE(f.secrets.text() == before);
    f.secrets.item().fail_save = false;

    // A load failure is storage, for token and renew alike, and stored() then reports nothing.
    f.secrets.item().fail_load = true;
    EXPECT_TRUE(failed_with(account.token(Force::No), HubError::MOONBASE_STORAGE));
    EXPECT_TRUE(failed_with(account.renew(), HubError::MOONBASE_STORAGE));
    EXPECT_FALSE(account.stored());
}

TEST(CustomerAccountToken, TwoConcurrentCallsWithAStaleSessionRefreshOnce)
{
    Fixture f;
    // Already expired, so both callers need a refresh.
    f.stored_session(now - 10);
    std::mutex mutex;
    std::condition_variable cv;
    bool second_started = false;
    // The handler serves the first refresh and holds it open; the 300 ms wait lets a second
    // refresh, if sent, show up in the count.
    f.store.handle(refresh_path, [&](const httplib::Request&, httplib::Response& res) {
        // Keep the first refresh open until the second caller is under way, and give a second
        // request (which a missing lock would send) the chance to arrive meanwhile.
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return second_started; });
        cv.wait_for(lock, 300ms, [&] { return f.store.count(refresh_path) > 1; });
        res.set_content(ScriptedStore::identity_answer(ScriptedStore::access_token(now + 3600, "2"), "refresh-2", "c1", "ann@example.com", "Ann"),
                        "application/json");
    });

    auto first = std::async(std::launch::async, [&] { return f.account().token(Force::No); });
    // The second caller starts only once the first refresh reached the store, so it finds the
    // first one holding the lock.
    while (f.store.count(refresh_path) == 0)
        std::this_thread::yield();
    auto second = std::async(std::launch::async, [&] {
        {
            std::lock_guard lock(mutex);
            second_started = true;
        }
        cv.notify_all();
        return f.account().token(Force::No);
    });
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a && b);
    // Both get the same token: the second waited for the lock and then found the session the first
    // had saved, fresh.
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(f.store.count(refresh_path), 1);
}

TEST(CustomerAccountSignOut, DeletesTheSessionWhateverTheStoreSays)
{
    {
        Fixture f;
        // With nothing stored, sign-out answers false and sends no request.
        EXPECT_FALSE(f.account().sign_out());
        EXPECT_EQ(f.store.received().size(), 0u);
    }
    {
        Fixture f;
        f.stored_session(now + 3600);
        f.store.answer(revoke_path, { 204, "" });
        // Revoke sends the stored refresh token in the query and the access token as the body; a
        // 204 makes sign-out answer true.
        EXPECT_TRUE(f.account().sign_out());
        EXPECT_TRUE(f.store.received().back().target == revoke_path + "?token=refresh%2B1");
        EXPECT_TRUE(f.store.received().back().body == "access-1");
        EXPECT_FALSE(f.secrets.text());
    }
    {
        Fixture f;
        f.stored_session(now + 3600);
        // A failed revoke answers false yet the local session is deleted all the same.
        f.store.answer(revoke_path, { 500, "" });
        EXPECT_FALSE(f.account().sign_out());
        EXPECT_FALSE(f.secrets.text());
    }
    {
        Fixture f;
        // An unparsable session is deleted without a request, and sign-out answers false.
        f.secrets.put("{\"garbage\":1}");
        EXPECT_FALSE(f.account().sign_out());
        EXPECT_FALSE(f.secrets.text());
        EXPECT_EQ(f.store.received().size(), 0u);
        // Forgetting with nothing stored is harmless, and so is a failing removal.
        f.account().forget("access-1");
        f.stored_session(now + 3600);
        f.secrets.item().fail_remove = true;
        // forget removes the session only when the given token is the stored access token, and a
        // failed removal leaves it.
        f.account().forget("access-1");
        EXPECT_TRUE(f.secrets.text());
        f.secrets.item().fail_remove = false;
        // A refusal of another token says nothing about the stored session.
        f.account().forget("access-2");
        EXPECT_TRUE(f.secrets.text());
        f.account().forget("access-1");
        EXPECT_FALSE(f.secrets.text());
        f.secrets.item().fail_remove = true;
        // A failed removal makes sign-out answer false.
        EXPECT_FALSE(f.account().sign_out());
    }
}

TEST(CustomerAccountLock, AnExceptionWhileHeldBreaksSignInAndTokenButNotSignOut)
{
    Fixture f;
    f.stored_session(now + 3600);
    f.answer_identity(sign_in_path, 200, "2");
    // The save throws while sign-in holds the fixture's lock, leaving that lock broken.
    f.secrets.item().throw_on_save = true;
    auto account = f.account();
    EXPECT_THROW((void)account.sign_in("ann@example.com", "pw"), std::runtime_error);
    EXPECT_TRUE(f.lock.broken());
    f.secrets.item().throw_on_save = false;

    const auto requests = f.store.received().size();
    // A broken lock answers MOONBASE_STATE to both token and sign-in without sending a request.
    EXPECT_TRUE(failed_with(account.token(Force::No), HubError::MOONBASE_STATE));
    EXPECT_TRUE(failed_with(account.sign_in("ann@example.com", "pw"), HubError::MOONBASE_STATE));
    EXPECT_TRUE(f.secrets.text());
    // The stored customer is read without the lock.
    EXPECT_TRUE(account.stored());
    f.store.answer(revoke_path, { 200, "" });
    EXPECT_TRUE(account.sign_out());
    EXPECT_FALSE(f.secrets.text());
    f.stored_session(now + 3600);
    f.account().forget("access-1");
    EXPECT_FALSE(f.secrets.text());
    // Only the sign-in request (made before the lock) and the revoke went out.
    EXPECT_EQ(f.store.received().size(), requests + 2);
    // The fixture's own lock broke; the process-wide one stays usable.
    EXPECT_FALSE(customer::REFRESH.broken());
}

} // namespace
