/*
 * Drives the hub's account commands through the same dispatcher the front end calls, against a
 * scripted store over TLS. The fixture registers a store context of its own as shared state on an
 * application handle, so each command reaches the test's store and a throwaway keychain item
 * instead of the application's. Each call blocks on a promise until the command's responder
 * answers. The one test walks a refused sign-in, a sign-in, a session check with the refresh
 * failing, a sign-out and the empty session after it, checking the kind and JSON of each answer.
 */
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app/src/dispatch.hpp"
#include "app/src/moonbase_hub/context.hpp"
#include "customer/session.hpp"
#include "customer/session_store.hpp"
#include "platform/random_name.hpp"
#include "tests/support/scripted_store.hpp"

namespace {

using framework::CommandAnswer;
using framework::Json;
using test_support::ScriptedStore;

// The hub's application handle with a store context of the test's own registered as shared state:
// a scripted store over real TLS and a keychain item of its own.
struct Fixture {
    ScriptedStore store;
    // A random name per run keeps runs from sharing a keychain item; the destructor removes it.
    customer::SessionStore keychain { platform::random_name("com.orvane.hub.test-").value() + ".moonbase" };
    framework::AppHandle app { { "Orvane Hub", "0.2.5", "com.orvane.hub" }, nullptr, 1, 2 };

    Fixture()
    {
        orvane_hub::moonbase_hub::MoonbaseContext context;
        context.endpoint.origin = store.origin();
        context.endpoint.roots_pem = store.ca_pem();
        context.session_service = keychain.name();
        // The context has to be in the handle's state before the first call, since the commands
        // take their endpoint and keychain item from it.
        app.emplace_state<orvane_hub::moonbase_hub::MoonbaseContext>(std::move(context));
    }
    // The result is ignored so that cleanup cannot fail a test that never stored a session.
    ~Fixture() { (void)keychain.remove(); }

    CommandAnswer call(const std::string& command, Json args)
    {
        // The responder may answer on another thread; the promise makes call wait for it. The
        // EXPECT_TRUE only checks that the dispatcher took the command, here for the window
        // "main".
        std::promise<CommandAnswer> answer;
        framework::Responder responder([&answer](CommandAnswer a) { answer.set_value(std::move(a)); });
        EXPECT_TRUE(orvane_hub::dispatch_command(app, { command, std::move(args), "main" }, responder));
        return answer.get_future().get();
    }
};

TEST(AccountThroughDispatcher, SignInSessionAndSignOutAnswerTheirJson)
{
    Fixture f;
    // A 403 whose detail says the account is locked becomes the code MOONBASE_LOCKED, not a
    // generic failure.
    f.store.answer("/api/customer/identity/sign-in", { 403, R"({"detail":"This account is locked."})" });
    const auto locked = f.call("moonbase_sign_in", { { "email", "ann@example.com" }, { "password", "pw" } });
    EXPECT_EQ(locked.kind, CommandAnswer::Kind::Rejected);
    EXPECT_EQ(locked.value.dump(), R"({"code":"MOONBASE_LOCKED"})");

    const std::string answer = ScriptedStore::identity_answer(ScriptedStore::access_token(customer::unix_now() + 3600), "r1", "c1",
                                                              "ann@example.com", "Ann");
    f.store.answer("/api/customer/identity/sign-in", { 200, answer });
    const auto signed_in = f.call("moonbase_sign_in", { { "email", "ann@example.com" }, { "password", "pw" } });
    EXPECT_EQ(signed_in.kind, CommandAnswer::Kind::Resolved);
    EXPECT_EQ(signed_in.value.dump(), R"({"id":"c1","name":"Ann","email":"ann@example.com","offline":false})");
    // The session went to the registered keychain item, not to the application's own.
    EXPECT_TRUE(f.keychain.load().value());

    // A 502 from the refresh is not a refusal: the stored customer is answered, marked offline.
    f.store.answer("/api/customer/identity/refresh", { 502, "" });
    const auto offline = f.call("moonbase_session", Json::object());
    EXPECT_EQ(offline.kind, CommandAnswer::Kind::Resolved);
    EXPECT_EQ(offline.value.dump(), R"({"id":"c1","name":"Ann","email":"ann@example.com","offline":true})");

    f.store.answer("/api/customer/identity/revoke", { 204, "" });
    const auto signed_out = f.call("moonbase_sign_out", Json::object());
    EXPECT_EQ(signed_out.kind, CommandAnswer::Kind::Resolved);
    EXPECT_EQ(signed_out.value, Json(true));
    EXPECT_FALSE(f.keychain.load().value());

    // After sign-out the session command resolves with null rather than rejecting.
    const auto nobody = f.call("moonbase_session", Json::object());
    EXPECT_EQ(nobody.kind, CommandAnswer::Kind::Resolved);
    EXPECT_TRUE(nobody.value.is_null());
}

} // namespace
