/*
 * Runs the hub's account functions against a store simulator that holds a small catalogue of
 * accounts and one product, reached over the simulator's own certificate authority and with a
 * throwaway keychain item. The simulator records every request, and the fixture counts them by
 * path so a test can tell how many refreshes went out. The tests map the tenant's refusals to hub
 * error codes, follow one session from sign-in through refresh, a customer API call, an offline
 * refresh and sign-out, and check that a session the tenant drops is forgotten locally.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/src/moonbase_hub/account.hpp"
#include "app/src/moonbase_hub/client.hpp"
#include "platform/random_name.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using orvane_hub::HubError;
using test_support::failed_with;
namespace mb = orvane_hub::moonbase_hub;

const char* const refresh_path = "/api/customer/identity/refresh";

// Each account other than the first carries a status that makes the simulator refuse its sign-in
// in that way; the first is the only one that can sign in and owns the single product, so the
// storefront lists that product first.
nlohmann::json catalogue()
{
    return {
        { "accounts",
          nlohmann::json::array({
              { { "id", "cus_ann" }, { "email", "ann@orvane.test" }, { "password", "correct horse" }, { "name", "Ann" }, { "owns", { "aurora" } } },
              { { "id", "cus_new" }, { "email", "new@orvane.test" }, { "password", "pw-new" }, { "status", "unconfirmed" } },
              { { "id", "cus_lock" }, { "email", "lock@orvane.test" }, { "password", "pw-lock" }, { "status", "locked" } },
              { { "id", "cus_busy" }, { "email", "busy@orvane.test" }, { "password", "pw-busy" }, { "status", "rate-limited" } },
          }) },
        { "products",
          nlohmann::json::array({ { { "id", "aurora" }, { "name", "Aurora" }, { "price", 49 }, { "releases", nlohmann::json::array({ { { "version", "1.0.0" } } }) } } }) },
    };
}

// The hub's account commands against the simulator, over its own test authority and a keychain item
// of the test's own.
struct Fixture {
    test_support::StoreSim sim { catalogue() };
    mb::MoonbaseContext context;
    customer::SessionStore keychain { platform::random_name("com.orvane.hub.test-").value() + ".moonbase" };
    framework::Runtime runtime { 1, 2 };

    Fixture()
    {
        context.endpoint.origin = sim.origin();
        context.endpoint.roots_pem = test_support::read_file(sim.ca_file());
        context.session_service = keychain.name();
    }
    ~Fixture() { (void)keychain.remove(); }

    // Scans every recorded request; one with no "path" field is counted under the empty path.
    int count(const std::string& path)
    {
        int n = 0;
        for (const auto& request : sim.requests())
            n += request.value("path", "") == path ? 1 : 0;
        return n;
    }
};

TEST(AccountAgainstSimulator, TheTenantsRefusalsBecomeTheirCodes)
{
    Fixture f;
    struct Case {
        const char* email;
        const char* password;
        HubError expected;
    };
    // A wrong password for a real account is a credentials error, while an address the catalogue
    // lacks is a missing account.
    const Case cases[] = {
        { "ann@orvane.test", "wrong", HubError::MOONBASE_CREDENTIALS },
        { "new@orvane.test", "pw-new", HubError::MOONBASE_EMAIL_UNCONFIRMED },
        { "lock@orvane.test", "pw-lock", HubError::MOONBASE_LOCKED },
        { "busy@orvane.test", "pw-busy", HubError::MOONBASE_RATE_LIMITED },
        { "nobody@orvane.test", "pw", HubError::MOONBASE_NO_ACCOUNT },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(failed_with(mb::moonbase_sign_in(f.context, c.email, c.password), c.expected)) << c.email;
    // None of the refusals may leave a session in the keychain item.
    EXPECT_FALSE(f.keychain.load().value());
}

TEST(AccountAgainstSimulator, SignInSessionStoreRequestsAndSignOut)
{
    Fixture f;
    // The surrounding space and newline are trimmed before the request, so this matches the
    // catalogue's address.
    const auto signed_in = mb::moonbase_sign_in(f.context, " ann@orvane.test\n", "correct horse");
    ASSERT_TRUE(signed_in);
    EXPECT_EQ(signed_in->dump(), R"({"id":"cus_ann","name":"Ann","email":"ann@orvane.test","offline":false})");

    // Every start refreshes; the tenant rotates the refresh token each time.
    const auto before = f.keychain.load().value();
    const auto session = mb::moonbase_session(f.context);
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)["offline"], false);
    // The keychain text differs after the refresh because the simulator issued a new refresh
    // token.
    EXPECT_FALSE(f.keychain.load().value() == before);
    EXPECT_EQ(f.count(refresh_path), 1);

    // A fresh session reaches the customer API without another refresh.
    auto entry = mb::signed_in(f.runtime, f.context);
    ASSERT_TRUE(entry);
    const auto client = mb::client(f.context);
    ASSERT_TRUE(client);
    const auto storefront = mb::customer_get(*client, entry->account, entry->access_token, "/api/customer/storefront");
    ASSERT_TRUE(storefront);
    EXPECT_EQ((*storefront)["products"][0]["id"], "aurora");
    EXPECT_EQ(f.count(refresh_path), 1);

    // An unreachable refresh keeps the customer, shown as offline.
    f.sim.add_fault({ { "path", refresh_path }, { "status", 503 }, { "times", 1 } });
    EXPECT_EQ(mb::moonbase_session(f.context).value()["offline"], true);

    // Signing out revokes at the tenant: the old session's token no longer works there.
    EXPECT_EQ(mb::moonbase_sign_out(f.context), nlohmann::ordered_json(true));
    EXPECT_FALSE(f.keychain.load().value());
    // The client and access token taken before sign-out are reused on purpose: the tenant now
    // refuses that token, and the refusal surfaces as signed out.
    EXPECT_TRUE(failed_with(mb::customer_get(*client, entry->account, entry->access_token, "/api/customer/storefront"),
                            HubError::MOONBASE_SIGNED_OUT));
    EXPECT_EQ(mb::moonbase_session(f.context), nlohmann::ordered_json(nullptr));

    // The identity API hears the identity client, the customer API the store client.
    for (const auto& request : f.sim.requests()) {
        const std::string path = request.value("path", "");
        const bool identity = path.starts_with("/api/customer/identity/");
        EXPECT_EQ(request.value("userAgent", ""), identity ? "OrvaneHub/0.1.0" : "OrvaneHub/0.2.5") << path;
        EXPECT_EQ(request.value("accept", ""), "application/json") << path;
    }
}

TEST(AccountAgainstSimulator, ASessionTheTenantEndedIsForgotten)
{
    Fixture f;
    ASSERT_TRUE(mb::moonbase_sign_in(f.context, "ann@orvane.test", "correct horse"));
    // The tenant forgets every session when the account leaves its catalogue: the refresh is
    // refused with 404 and the stored session goes.
    auto without_ann = catalogue();
    // Index 0 is the account signed in above, so its refresh now finds no account.
    without_ann["accounts"].erase(0);
    f.sim.replace_catalogue(without_ann);
    EXPECT_EQ(mb::moonbase_session(f.context), nlohmann::ordered_json(nullptr));
    EXPECT_FALSE(f.keychain.load().value());
    // With the item gone, asking for a signed-in entry fails as signed out rather than trying the
    // tenant.
    EXPECT_TRUE(failed_with(mb::signed_in(f.runtime, f.context), HubError::MOONBASE_SIGNED_OUT));
}

} // namespace
