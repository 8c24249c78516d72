/*
 * Tests the customer library loader against a local HTTPS store simulator. Each test builds a JSON
 * catalogue with the small builders below and opens a Fixture, which signs the one customer in and
 * then clears the simulator's request log. The test then loads the library and checks two things:
 * the resulting "products" and "offers" lists, and the exact requests the simulator served. Faults
 * added by path and query replace the simulator's normal answers with errors, delays or crafted
 * bodies. served() reports only requests made since the last clear, so tests clear before each
 * phase they count.
 */
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/src/dispatch.hpp"
#include "app/src/moonbase_hub/account.hpp"
#include "app/src/moonbase_hub/library.hpp"
#include "platform/random_name.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using nlohmann::json;
using orvane_hub::HubError;
using test_support::failed_with;
namespace mb = orvane_hub::moonbase_hub;

// Shared by catalogue's single account and the Fixture's sign-in; if the two differ, the Fixture
// constructor throws.
const char* const email = "ann@orvane.test";
const char* const password = "correct horse";

// Builds one macOS download record. update() overwrites top-level keys, so extra {"size":777} adds
// a size while platform, arch and name stay as built.
json mac_download(const std::string& name, json extra = json::object())
{
    json entry = { { "platform", "macOS" }, { "arch", "universal" }, { "name", name } };
    entry.update(extra);
    return entry;
}

json release(const std::string& version, json extra = json::object())
{
    // The default single download is named after the version, so release("1.2.3") offers
    // "1.2.3.pkg"; a "downloads" key in extra replaces the whole array.
    json r = { { "version", version }, { "downloads", json::array({ mac_download(version + ".pkg") }) } };
    r.update(extra);
    return r;
}

json product(const std::string& id, const std::string& name, json extra = json::object())
{
    // Every product starts with one release, 1.0.0; a "releases" key in extra replaces that list
    // rather than adding to it.
    json p = { { "id", id }, { "name", name }, { "releases", json::array({ release("1.0.0") }) } };
    p.update(extra);
    return p;
}

json catalogue(json owns, json products, json extra = json::object())
{
    // The catalogue always holds exactly one account, "cus_ann", owning the ids in owns; extra
    // adds top-level keys such as "paging".
    json c = {
        { "accounts", json::array({ { { "id", "cus_ann" }, { "email", email }, { "password", password }, { "owns", std::move(owns) } } }) },
        { "products", std::move(products) },
    };
    c.update(extra);
    return c;
}

// The simulator with one signed-in customer, the session in a keychain item of the test's own.
struct Fixture {
    // Declared before context, so the simulator is already running when the constructor body reads
    // its origin and CA file.
    test_support::StoreSim sim;
    mb::MoonbaseContext context;
    // A random name per Fixture keeps concurrent test processes off each other's session item;
    // value() throws if no name was made, failing construction.
    customer::SessionStore keychain { platform::random_name("com.orvane.hub.test-").value() + ".moonbase" };
    framework::Runtime runtime { 2, 64 };

    // Points the context at the simulator, trusts only the simulator's CA, and stores the session
    // in this Fixture's keychain item. A failed sign-in throws, so no test body runs without a
    // session.
    explicit Fixture(const json& catalogue) : sim(catalogue)
    {
        context.endpoint.origin = sim.origin();
        context.endpoint.roots_pem = test_support::read_file(sim.ca_file());
        context.session_service = keychain.name();
        if (!mb::moonbase_sign_in(context, email, password))
            throw std::runtime_error("sign-in at the simulator failed");
        // Drops the sign-in exchange, so served()[0] is the first request of the first load.
        sim.clear_requests();
    }
    // Runs even when a test fails, so no session item is left in the keyring; the result of
    // remove() is ignored.
    ~Fixture() { (void)keychain.remove(); }

    // Each call loads afresh from the simulator, so tests can change faults or the catalogue
    // between calls and load again.
    std::expected<nlohmann::ordered_json, HubError> load() { return mb::moonbase_library(runtime, context); }

    // The requests served since the last clear, as "path?query".
    std::vector<std::string> served()
    {
        // Builds "path?query" for each request, or the bare path when the query is empty, e.g.
        // "/api/customer/storefront". Missing keys read as empty strings.
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) {
            const std::string query = r.value("query", "");
            out.push_back(r.value("path", "") + (query.empty() ? "" : "?" + query));
        }
        return out;
    }
};

// Renders one key of each list element as text for whole-vector comparisons: null gives "null", a
// string gives itself, and any other value gives its JSON text, e.g. true gives "true".
std::vector<std::string> field(const nlohmann::ordered_json& list, const char* key)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p[key].is_null() ? "null" : p[key].is_string() ? p[key].get<std::string>() : p[key].dump());
    return out;
}

// Prerelease probes are the only requests whose query carries "version=", e.g.
// "...products/echo?includeManifests=true&version=0.1.0".
bool is_probe(const std::string& request) { return request.find("version=") != std::string::npos; }

} // namespace

TEST(LibraryAgainstSimulator, ListsOwnedProductsByNameAndOffersWithPrices)
{
    const json products = json::array({
        product("beta", "beta", { { "price", 10 } }),
        product("alpha-upper", "Alpha"),
        product("alpha-lower", "alpha"),
        product("sigma-medial", "ασ"),
        product("sigma-final", "ΑΣ"),
        product("orvane-hub", "Orvane Hub"),
        product("Bad_Id", "Bad"),
        product("free", "Free one", { { "price", 0 } }),
        product("forty-nine", "Forty-nine", { { "price", 49 } }),
        product("forty-nine-float", "Forty-nine float", { { "price", 49.0 } }),
        product("nineteen", "Nineteen", { { "price", 19.9 } }),
        product("half", "Half", { { "price", 0.5 } }),
        product("text-price", "Text price", { { "price", { { "EUR", "49" } } } }),
        product("unpriced", "Unpriced"),
    });
    // Seven ids are owned, but only five should be listed. The remaining seven products are
    // unowned and form the offers.
    Fixture f(catalogue({ "beta", "alpha-upper", "alpha-lower", "sigma-medial", "sigma-final", "orvane-hub", "Bad_Id" }, products));

    const auto library = f.load();
    ASSERT_TRUE(library);
    // Owned products sort by name with case folded, and the capitalised form comes first on a tie:
    // "Alpha", "alpha", "beta", then the Greek pair in the same way. The ids orvane-hub and Bad_Id
    // are never listed.
    EXPECT_EQ(field((*library)["products"], "name"), (std::vector<std::string> { "Alpha", "alpha", "beta", "ΑΣ", "ασ" }));
    // Only beta has a catalogue price, so only it shows one; an owned product can still carry a
    // price.
    EXPECT_EQ(field((*library)["products"], "price"), (std::vector<std::string> { "null", "null", "€10", "null", "null" }));
    // Offers keep the catalogue's order rather than sorting by name ("free" comes before
    // "forty-nine").
    EXPECT_EQ(field((*library)["offers"], "id"),
              (std::vector<std::string> { "free", "forty-nine", "forty-nine-float", "nineteen", "half", "text-price", "unpriced" }));
    // Prices render as euros. Whole amounts have no decimals (49 and 49.0 both give "€49"),
    // fractions show two places (19.9 gives "€19.90", 0.5 gives "€0.50"), and zero gives "Free". A
    // price given as an object, or no price at all, gives null.
    EXPECT_EQ(field((*library)["offers"], "price"), (std::vector<std::string> { "Free", "€49", "€49", "€19.90", "€0.50", "null", "null" }));

    const auto& beta = (*library)["products"][2];
    // Comparing dump() output pins the key order too, since ordered_json keeps insertion order.
    // The defaults show: empty tagline and description, null website, icon and size, and no
    // bundles.
    EXPECT_EQ(beta.dump(),
              R"({"id":"beta","name":"beta","tagline":"","description":"","website":null,"icon_url":null,"owned":true,)"
              R"("current_version":"1.0.0","prerelease":false,"downloads_allowed":true,"installable":true,"download_size":null,)"
              R"("bundles":[],"price":"€10"})");

    // One inventory page, then the storefront, then 17 probes of each listed product only.
    const auto served = f.served();
    ASSERT_GE(served.size(), 2u);
    EXPECT_EQ(served[0], "/api/customer/inventory/products?includeManifests=true&pageSize=50");
    EXPECT_EQ(served[1], "/api/customer/storefront");
    // Five listed products at 17 probes each gives 85.
    EXPECT_EQ(std::ranges::count_if(served, is_probe), 5 * 17);
    for (const auto& request : served) {
        // Neither excluded id appears in any request path or query.
        EXPECT_EQ(request.find("Bad_Id"), std::string::npos) << request;
        EXPECT_EQ(request.find("orvane-hub"), std::string::npos) << request;
    }
}

TEST(LibraryAgainstSimulator, PagesUpToTwentyOnTheStoreOrigin)
{
    json products = json::array();
    json owns = json::array();
    for (int i = 1; i <= 22; ++i) {
        // Zero-padding makes the ids sort in numeric order (p01 to p22), so products[19] is "p20".
        const std::string id = (i < 10 ? "p0" : "p") + std::to_string(i);
        products.push_back(product(id, id));
        owns.push_back(id);
    }
    // One product a page, each "next" a full address on the store origin.
    Fixture f(catalogue(owns, products, { { "paging", { { "maxPageSize", 1 }, { "next", "absolute" } } } }));

    const auto library = f.load();
    ASSERT_TRUE(library);
    // The 20th page still says more follows: dropped without a request. The products beyond it are
    // owned, so the storefront lists them nowhere.
    EXPECT_EQ((*library)["products"].size(), 20u);
    EXPECT_EQ((*library)["products"][19]["id"], "p20");
    // Every catalogue product is owned, so none is left to offer.
    EXPECT_TRUE((*library)["offers"].empty());
    const auto served = f.served();
    EXPECT_EQ(std::ranges::count_if(served, [](const std::string& r) { return r.starts_with("/api/customer/inventory/products?"); }), 20);
    // Page 2 is requested as the path with page=2 added to the original query, even though "next"
    // was given as a full address.
    EXPECT_EQ(served[1], "/api/customer/inventory/products?includeManifests=true&pageSize=50&page=2");

    // Page 2 repeats page 1's product in another form and points off the origin: the first record
    // wins and the paging ends there.
    f.sim.clear_requests();
    // Only the answer to the page=2 request changes; page 1 still comes from the catalogue.
    f.sim.add_fault({ { "path", "/api/customer/inventory/products" },
                      { "query", "page=2" },
                      { "status", 200 },
                      { "contentType", "application/json" },
                      { "body",
                        { { "items", json::array({ { { "id", "p01" }, { "name", "Changed" } }, { { "id", "p02" }, { "name", "Second" } } }) },
                          { "hasMore", true },
                          { "next", "https://elsewhere.example/api/customer/inventory/products?page=3" } } } });
    const auto reloaded = f.load();
    ASSERT_TRUE(reloaded);
    // p01 keeps its page-1 name "p01" rather than "Changed", and page 3 is never requested because
    // its address leaves the store origin. That makes exactly two inventory requests.
    EXPECT_EQ(field((*reloaded)["products"], "name"), (std::vector<std::string> { "p01", "Second" }));
    EXPECT_EQ(std::ranges::count_if(f.served(), [](const std::string& r) { return r.starts_with("/api/customer/inventory/products?"); }), 2);
}

TEST(LibraryAgainstSimulator, InventoryFailuresFailStorefrontFailuresDoNot)
{
    Fixture f(catalogue(json::array({ "aurora" }), json::array({ product("aurora", "Aurora", { { "price", 49 } }), product("echo", "Echo") })));

    // With the storefront failing, the library still loads. Aurora's price of 49 is not shown and
    // the offers list is empty, so both come from the storefront answer.
    f.sim.add_fault({ { "path", "/api/customer/storefront" }, { "status", 500 } });
    const auto without_storefront = f.load();
    ASSERT_TRUE(without_storefront);
    EXPECT_EQ(field((*without_storefront)["products"], "price"), std::vector<std::string> { "null" });
    EXPECT_TRUE((*without_storefront)["offers"].empty());

    f.sim.clear_faults();
    f.sim.add_fault({ { "path", "/api/customer/inventory/products" }, { "status", 502 } });
    // An inventory failure, unlike a storefront failure, fails the whole load with
    // MOONBASE_UNAVAILABLE.
    EXPECT_TRUE(failed_with(f.load(), HubError::MOONBASE_UNAVAILABLE));

    // An empty inventory with a failed storefront is an empty library, not an error.
    f.sim.clear_faults();
    // Swaps the simulator's data while it runs; the account and its session stay the same, but it
    // now owns nothing.
    f.sim.replace_catalogue(catalogue(json::array(), json::array({ product("aurora", "Aurora") })));
    f.sim.add_fault({ { "path", "/api/customer/storefront" }, { "status", 503 } });
    const auto empty = f.load();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dump(), R"({"products":[],"offers":[]})");
}

TEST(LibraryAgainstSimulator, ANextPageHoldingAControlByteIsRefusedUnsent)
{
    Fixture f(catalogue(json::array({ "aurora" }), json::array({ product("aurora", "Aurora") })));
    // Cut at its NUL, the first would climb to "/api/customer/inventory/" with the customer's token.
    for (const std::string& next : { std::string("/api/customer/inventory/products/..\0tail", 40),
                                    f.sim.origin() + "/api/customer/inventory/products?page=2\x01" }) {
        // Dumping the string as JSON shows the NUL and the \x01 escaped in failure messages.
        SCOPED_TRACE(json(next).dump());
        f.sim.clear_faults();
        f.sim.clear_requests();
        f.sim.add_fault({ { "path", "/api/customer/inventory/products" },
                          { "status", 200 },
                          { "contentType", "application/json" },
                          { "body", { { "items", json::array({ { { "id", "aurora" } } }) }, { "hasMore", true }, { "next", next } } } });
        // Both control bytes fail the load with MOONBASE_INVALID.
        EXPECT_TRUE(failed_with(f.load(), HubError::MOONBASE_INVALID));
        // Only the first page was requested; the bad "next" address is never sent.
        EXPECT_EQ(f.served(), std::vector<std::string> { "/api/customer/inventory/products?includeManifests=true&pageSize=50" });
    }
}

TEST(LibraryAgainstSimulator, ShowsTheHighestOfferedPrerelease)
{
    const json aurora_manifest = { { "platform", "macOS" }, { "files", json::array({ { { "path", "VST3/Aurora.vst3" } } }) } };
    // Current version is 1.2.3. The releases marked as prereleases are 1.2.4, 1.2.6, 1.2.8
    // (downloads refused), 1.2.9 (a Windows download only), 1.3.0 (a macOS download with size and
    // manifest) and 1.4.0.
    const json aurora = {
        { "id", "aurora" },
        { "name", "Aurora" },
        { "manifest", aurora_manifest },
        { "current", "1.2.3" },
        { "releases",
          json::array({
              release("1.2.3"),
              release("1.2.4", { { "prerelease", true } }),
              release("1.2.5"), // a release, not a prerelease
              release("1.2.6", { { "prerelease", true } }),
              release("1.2.8", { { "prerelease", true }, { "downloadsAllowed", false } }),
              { { "version", "1.2.9" }, { "prerelease", true }, { "downloads", json::array({ { { "platform", "windows" }, { "name", "a.exe" } } }) } },
              release("1.3.0", { { "prerelease", true },
                                 { "downloads", json::array({ mac_download("1.3.0.pkg", { { "size", 777 } }) }) },
                                 { "manifest", { { "files", json::array({ { { "path", "VST3/Aurora Next.vst3" } } }) } } } }),
              release("1.4.0", { { "prerelease", true } }), // not a candidate
          }) },
    };
    const json echo = { { "id", "echo" }, { "name", "Echo" }, { "releases", json::array({ release("0.1.0", { { "prerelease", true } }) }) } };
    Fixture f(catalogue(json::array({ "aurora", "echo" }), json::array({ aurora, echo })));
    // Asked for 1.2.6, the store answers a record of 1.2.7: ignored.
    f.sim.add_fault({ { "path", "/api/customer/inventory/products/aurora" },
                      { "query", "version=1.2.6" },
                      { "status", 200 },
                      { "contentType", "application/json" },
                      { "body",
                        { { "id", "aurora" }, { "version", "1.2.7" }, { "prerelease", true }, { "downloadsAllowed", true },
                          { "downloads", json::array({ mac_download("x.pkg") }) } } } });

    const auto library = f.load();
    ASSERT_TRUE(library);
    const auto& shown = (*library)["products"][0];
    // 1.3.0 wins over 1.2.4 and 1.2.6. The answer to the 1.2.6 probe named 1.2.7, and that record
    // was not used.
    EXPECT_EQ(shown["current_version"], "1.3.0");
    EXPECT_EQ(shown["prerelease"], true);
    EXPECT_EQ(shown["installable"], true);
    EXPECT_EQ(shown["downloads_allowed"], true);
    // Size and bundles come from the chosen release rather than the product. The bundle is the
    // last segment of "VST3/Aurora Next.vst3".
    EXPECT_EQ(shown["download_size"], 777);
    EXPECT_EQ(shown["bundles"], nlohmann::ordered_json::array({ "Aurora Next.vst3" }));
    // Without a current version the candidates follow 0.1.0.
    const auto& echo_shown = (*library)["products"][1];
    EXPECT_EQ(echo_shown["current_version"], "0.1.0");
    EXPECT_EQ(echo_shown["prerelease"], true);

    const auto served = f.served();
    // Aurora gets 17 probes, which is also the per-product count in the first test.
    EXPECT_EQ(std::ranges::count_if(served, [](const std::string& r) { return r.starts_with("/api/customer/inventory/products/aurora?") && is_probe(r); }), 17);
    // Echo has no current version, so it is probed exactly once, at its only prerelease, 0.1.0.
    EXPECT_EQ(std::ranges::count(served, "/api/customer/inventory/products/echo?includeManifests=true&version=0.1.0"), 1);
}

TEST(LibraryAgainstSimulator, RefusedAndSlowProbesChangeNothing)
{
    const json aurora = { { "id", "aurora" },
                          { "name", "Aurora" },
                          { "current", "1.2.3" },
                          { "releases", json::array({ release("1.2.3"), release("1.2.4", { { "prerelease", true } }) }) } };
    Fixture f(catalogue(json::array({ "aurora" }), json::array({ aurora })));
    // The stored session right after sign-in, compared after the probes fail.
    const auto stored = f.keychain.load().value();

    // A 401 to a probe is no sign of a dead session: it stays, and the next load still uses it.
    f.sim.add_fault({ { "path", "/api/customer/inventory/products/*" }, { "query", "version=" }, { "status", 401 } });
    for (int load = 0; load < 2; ++load) {
        const auto library = f.load();
        ASSERT_TRUE(library) << load;
        EXPECT_EQ((*library)["products"][0]["current_version"], "1.2.3");
        EXPECT_EQ((*library)["products"][0]["prerelease"], false);
    }
    // A 401 on a probe leaves the keychain item as it was.
    EXPECT_TRUE(f.keychain.load().value() == stored);

    // Probes that outlast their time-out answer nothing.
    f.sim.clear_faults();
    // A 300 ms probe time-out against a 5000 ms delay: the probes give up, yet the load succeeds
    // and shows the current release.
    f.context.prerelease_probe_timeout = std::chrono::milliseconds(300);
    f.sim.add_fault({ { "path", "/api/customer/inventory/products/*" }, { "query", "version=" }, { "delayMs", 5000 } });
    const auto slow = f.load();
    ASSERT_TRUE(slow);
    EXPECT_EQ((*slow)["products"][0]["current_version"], "1.2.3");
}

TEST(LibraryAgainstSimulator, TheDispatcherAnswersTheLibrary)
{
    Fixture f(catalogue(json::array({ "aurora" }), json::array({ product("aurora", "Aurora", { { "price", 49 } }) })));
    framework::AppHandle app { { "Orvane Hub", "0.2.5", "com.orvane.hub" }, nullptr, 2, 64 };
    // The dispatcher finds the store context through the app's state, so it must be in place
    // before any command is dispatched.
    app.emplace_state<mb::MoonbaseContext>(f.context);

    std::promise<framework::CommandAnswer> answer;
    framework::Responder responder([&answer](framework::CommandAnswer a) { answer.set_value(std::move(a)); });
    ASSERT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_library", json::object(), "main" }, responder));
    const auto a = answer.get_future().get();
    ASSERT_EQ(a.kind, framework::CommandAnswer::Kind::Resolved);
    // The dispatched answer equals a direct load of the same library.
    EXPECT_EQ(a.value, *f.load());
    EXPECT_EQ(a.value["products"][0]["price"], "€49");

    // Signed out: the session's absence is the answer, without a request.
    (void)f.keychain.remove();
    f.sim.clear_requests();
    std::promise<framework::CommandAnswer> signed_out;
    framework::Responder second([&signed_out](framework::CommandAnswer a) { signed_out.set_value(std::move(a)); });
    ASSERT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_library", json::object(), "main" }, second));
    const auto s = signed_out.get_future().get();
    EXPECT_EQ(s.kind, framework::CommandAnswer::Kind::Rejected);
    // The rejection carries only the code MOONBASE_SIGNED_OUT.
    EXPECT_EQ(s.value.dump(), R"({"code":"MOONBASE_SIGNED_OUT"})");
    // Nothing was sent to the simulator.
    EXPECT_TRUE(f.served().empty());
}
