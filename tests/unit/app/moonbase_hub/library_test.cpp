/*
 * Tests how store records become the hub's product library. hub_product reads one product record
 * leniently and price_text formats its euro price. next_page decides whether another inventory
 * page is fetched. build_library merges inventory pages with the storefront into owned products
 * and offers, sorted by name_sort_key. prerelease_candidates lists the versions to probe, and
 * apply_prerelease rewrites a product to an offered version. The helpers project product lists,
 * page wraps items as a final page, and mac_pkg is one macOS package download of 1234 bytes.
 */
#include <gtest/gtest.h>

#include "app/src/moonbase_hub/library.hpp"
#include "app/src/moonbase_hub/prerelease.hpp"

using namespace orvane_hub::moonbase_hub;
using nlohmann::json;

namespace {

const std::string origin = "https://store.example.test";

std::vector<std::string> ids(const std::vector<HubProduct>& products)
{
    std::vector<std::string> out;
    for (const auto& p : products)
        out.push_back(p.id);
    return out;
}

std::vector<std::string> names(const std::vector<HubProduct>& products)
{
    std::vector<std::string> out;
    for (const auto& p : products)
        out.push_back(p.name);
    return out;
}

json page(json items) { return { { "items", std::move(items) }, { "hasMore", false } }; }

const json mac_pkg = json::array({ { { "platform", "macOS" }, { "name", "A.pkg" }, { "size", 1234 } } });

} // namespace

TEST(HubProduct, ReadsARecordLeniently)
{
    const json record = {
        { "id", "aurora" },
        { "name", "Aurora" },
        { "tagline", 7 },
        { "description", "" },
        { "website", "https://aurora.example" },
        { "iconUrl", "http://aurora.example/icon.png" },
        { "currentVersion", "2.0.0-beta.1" },
        { "isPrerelease", false },
        { "downloads", mac_pkg },
        { "manifest", { { "files", json::array({ { { "path", "VST3/Aurora.vst3" } }, { { "name", "Aurora.component" } }, { { "path", "x.txt" } } }) } } },
    };
    const json storefront_entry = { { "id", "aurora" }, { "iconUrl", "https://cdn.example/icon.png" }, { "defaultVariation", { { "price", { { "EUR", 19.9 } } } } } };
    // The storefront entry supplies the price; its https icon is not used, because the record has
    // its own icon, which is http and so becomes null.
    const auto product = hub_product(record, Owned::Yes, &storefront_entry);
    ASSERT_TRUE(product);
    // Read across the expected JSON: a non-string tagline becomes "", and a pre-release suffix on
    // the version sets prerelease even though isPrerelease is false. bundles keep only the last
    // element of the .vst3 and .component paths and drop x.txt, and owning the product allows
    // downloads.
    EXPECT_EQ(product->to_json().dump(),
              R"({"id":"aurora","name":"Aurora","tagline":"","description":"","website":"https://aurora.example","icon_url":null,)"
              R"("owned":true,"current_version":"2.0.0-beta.1","prerelease":true,"downloads_allowed":true,"installable":true,)"
              R"("download_size":1234,"bundles":["Aurora.vst3","Aurora.component"],"price":"€19.90"})");

    // Nearly empty: every key still written; an offer is not downloadable by default.
    const auto bare = hub_product(json { { "id", "echo" }, { "name", "" }, { "currentVersion", "" } }, Owned::No, nullptr);
    ASSERT_TRUE(bare);
    // An empty name falls back to the id, and an empty version becomes null.
    EXPECT_EQ(bare->to_json().dump(),
              R"({"id":"echo","name":"echo","tagline":"","description":"","website":null,"icon_url":null,"owned":false,)"
              R"("current_version":null,"prerelease":false,"downloads_allowed":false,"installable":false,"download_size":null,)"
              R"("bundles":[],"price":null})");

    // Each listed id is refused: the first one, upper case, an underscore, a leading hyphen, 65
    // bytes, an empty string and a number; the next line shows that 64 bytes still pass.
    for (const json& id : { json("orvane-hub"), json("Aurora"), json("a_b"), json("-a"), json(std::string(65, 'a')), json(""), json(5) })
        EXPECT_FALSE(hub_product(json { { "id", id } }, Owned::Yes, nullptr)) << id;
    EXPECT_TRUE(hub_product(json { { "id", std::string(64, 'a') } }, Owned::Yes, nullptr));
    // A record that is not an object yields no product.
    EXPECT_FALSE(hub_product(json::array(), Owned::Yes, nullptr));
}

TEST(HubProduct, AddressesIconsSizesAndPrereleaseFlag)
{
    const std::string long_tail(2048 - 8, 'x');
    struct Case {
        json website;
        bool kept;
    };
    const Case sites[] = {
        { "https://", true },
        { "HTTPS://a.example", false },
        { "http://a.example", false },
        { "ftp://a", false },
        { "https://" + long_tail.substr(1), true }, // 2047 bytes
        { "https://" + long_tail, false },          // 2048 bytes
        { 5, false },
    };
    for (const auto& c : sites) {
        const auto p = hub_product(json { { "id", "a" }, { "website", c.website } }, Owned::Yes, nullptr);
        EXPECT_EQ(p->website.has_value(), c.kept) << c.website.dump().substr(0, 40);
    }

    const json store_icon = { { "iconUrl", "https://cdn.example/s.png" } };
    const auto icon = [&](json record) { return hub_product(record, Owned::Yes, &store_icon)->icon_url; };
    // The store icon fills in only when the record's own icon is empty or missing; an own icon
    // that is not https is dropped, not replaced.
    EXPECT_EQ(icon({ { "id", "a" }, { "iconUrl", "" } }), "https://cdn.example/s.png");
    EXPECT_EQ(icon({ { "id", "a" } }), "https://cdn.example/s.png");
    EXPECT_EQ(icon({ { "id", "a" }, { "iconUrl", "http://own.example/i.png" } }), std::nullopt);
    EXPECT_EQ(icon({ { "id", "a" }, { "iconUrl", "https://own.example/i.png" } }), "https://own.example/i.png");

    const auto size = [](json value) {
        return hub_product(json { { "id", "a" }, { "downloads", json::array({ { { "platform", "mac" }, { "size", value } } }) } }, Owned::Yes, nullptr)
            ->download_size;
    };
    // Only a non-negative integer is a size: 0 is kept, while -1, 1.5 and a numeric string give
    // none.
    EXPECT_EQ(size(0), 0u);
    EXPECT_EQ(size(-1), std::nullopt);
    EXPECT_EQ(size(1.5), std::nullopt);
    EXPECT_EQ(size("12"), std::nullopt);

    const auto flag = [](json record) { return hub_product(record, Owned::Yes, nullptr)->prerelease; };
    // isPrerelease counts only when it is the JSON true, and a pre-release suffix in the version
    // sets the flag on its own.
    EXPECT_TRUE(flag({ { "id", "a" }, { "currentVersion", "1.0.0" }, { "isPrerelease", true } }));
    EXPECT_FALSE(flag({ { "id", "a" }, { "currentVersion", "1.0.0" }, { "isPrerelease", "yes" } }));
    EXPECT_TRUE(flag({ { "id", "a" }, { "currentVersion", "2.0.0-beta.1" }, { "isPrerelease", false } }));
    // An explicit downloadsAllowed of false overrides the default for an owned product.
    EXPECT_FALSE(hub_product(json { { "id", "a" }, { "downloadsAllowed", false } }, Owned::Yes, nullptr)->downloads_allowed);
}

TEST(PriceText, FollowsTheEuroRule)
{
    struct Case {
        json eur;
        std::optional<std::string> text;
    };
    // Zero of either number type gives "Free" and other whole numbers print with no decimals. Any
    // other number prints exactly two decimals, rounded from the stored double, and a value that
    // is not a number gives nothing.
    const Case cases[] = {
        { 0, "Free" },
        { 0.0, "Free" },
        { 49, "€49" },
        { 49.0, "€49" },
        { 19.9, "€19.90" },
        { 0.5, "€0.50" },
        { 0.125, "€0.12" }, // an exact tie goes to the even digit
        { 0.375, "€0.38" },
        { 2.675, "€2.67" }, // the double lies below 2.675
        { -5, "€-5" },
        { 1e21, "€1000000000000000000000" },
        { "49", std::nullopt },
        { nullptr, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(price_text(json { { "defaultVariation", { { "price", { { "EUR", c.eur } } } } } }), c.text) << c.eur;
    // Only the EUR key under defaultVariation.price is read, so a price at the top level is
    // ignored.
    EXPECT_EQ(price_text(json { { "defaultVariation", { { "price", { { "USD", 5 } } } } } }), std::nullopt);
    EXPECT_EQ(price_text(json { { "price", { { "EUR", 5 } } } }), std::nullopt);
}

TEST(NextPage, FollowsOnlyTheInventoryOnTheStoreOrigin)
{
    struct Case {
        json page;
        std::optional<std::string> next;
    };
    const std::string path = "/api/customer/inventory/products?page=2";
    // A next link is followed only when hasMore is the JSON true and the link, relative or on the
    // given origin, names exactly the inventory products path, with its query kept. The origin is
    // stripped from the returned path.
    const Case cases[] = {
        { { { "hasMore", true }, { "next", path } }, path },
        { { { "hasMore", true }, { "next", origin + path } }, path },
        { { { "hasMore", true }, { "next", "/api/customer/inventory/products" } }, "/api/customer/inventory/products" },
        { { { "hasMore", false }, { "next", path } }, std::nullopt },
        { { { "next", path } }, std::nullopt },
        { { { "hasMore", "true" }, { "next", path } }, std::nullopt },
        { { { "hasMore", true }, { "next", nullptr } }, std::nullopt },
        { { { "hasMore", true }, { "next", "https://other.example" + path } }, std::nullopt },
        { { { "hasMore", true }, { "next", "/api/customer/storefront" } }, std::nullopt },
        { { { "hasMore", true }, { "next", "/api/customer/inventory/product" } }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_page(c.page, origin), c.next) << c.page;
}

TEST(BuildLibrary, MergesPagesAndStorefront)
{
    // The second page has no list of items and adds nothing. Product b keeps its first-seen name
    // "Bee", and "Bad" and "orvane-hub" are dropped.
    const std::vector<json> pages = {
        page({ { { "id", "b" }, { "name", "Bee" } }, { { "id", "orvane-hub" } }, { { "id", "Bad" } } }),
        json { { "items", "not a list" } },
        page({ { { "id", "b" }, { "name", "Other Bee" } }, { { "id", "a" }, { "name", "Ant" } } }),
    };
    const json storefront = { { "products",
                                json::array({
                                    { { "id", "b" }, { "defaultVariation", { { "price", { { "EUR", 10 } } } } } },
                                    { { "id", "c" }, { "owned", true } },
                                    { { "id", "d" }, { "name", "Dee" }, { "defaultVariation", { { "price", { { "EUR", 0 } } } } } },
                                    { { "id", "orvane-hub" } },
                                    { { "id", "d" }, { "name", "Dee again" } },
                                    { { "id", "a" }, { "owned", false } },
                                    // A later entry of an owned id lends it neither price nor icon.
                                    { { "id", "b" }, { "iconUrl", "https://cdn.example.test/b.png" }, { "defaultVariation", { { "price", { { "EUR", 99 } } } } } },
                                    { { "id", 7 }, { "name", "No text id" } },
                                }) } };
    const HubLibrary library = build_library(pages, storefront);
    // Owned products come only from the inventory and are sorted by name, Ant before Bee.
    EXPECT_EQ(ids(library.products), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(library.products[1].name, "Bee");
    // b takes €10 from its first storefront entry.
    EXPECT_EQ(library.products[1].price, "€10");
    EXPECT_EQ(library.products[1].icon_url, std::nullopt);
    // a's storefront entry carries no price.
    EXPECT_EQ(library.products[0].price, std::nullopt);
    // Offers are not compared with each other, and the owned "c" missing from the inventory is nowhere.
    EXPECT_EQ(names(library.offers), (std::vector<std::string> { "Dee", "Dee again" }));
    // d's price of 0 gives "Free", and an offer is not owned.
    EXPECT_EQ(library.offers[0].price, "Free");
    EXPECT_FALSE(library.offers[0].owned);

    // A null storefront gives no offers and an empty page gives no products, yet both keys are
    // still written.
    const HubLibrary empty = build_library({ page(json::array()) }, nullptr);
    EXPECT_EQ(empty.to_json().dump(), R"({"products":[],"offers":[]})");
}

TEST(BuildLibrary, SortsByTheFullLowerCaseMapping)
{
    // Ids p1, p2, and so on follow the input order, so every name becomes a valid, distinct
    // product.
    const auto sorted = [](std::vector<std::string> in) {
        json items = json::array();
        int n = 0;
        for (const auto& name : in)
            items.push_back({ { "id", "p" + std::to_string(++n) }, { "name", name } });
        return names(build_library({ page(items) }, nullptr).products);
    };
    // Input beta, Alpha, alpha: the two alphas share a key and keep their listed order ahead of
    // beta.
    EXPECT_EQ(sorted({ "beta", "Alpha", "alpha" }), (std::vector<std::string> { "Alpha", "alpha", "beta" }));
    // A key that is a prefix of another sorts first.
    EXPECT_EQ(sorted({ "alphabet", "Alpha" }), (std::vector<std::string> { "Alpha", "alphabet" }));
    // A capital sigma at the end of a word lowers to the final form (U+03C2), which sorts before
    // the medial one (U+03C3): without the rule both would be equal and keep their listed order.
    EXPECT_EQ(sorted({ "ασ", "ΑΣ" }), (std::vector<std::string> { "ΑΣ", "ασ" }));
    EXPECT_EQ(name_sort_key("ΟΔΟΣ"), "οδος");
    // A sigma that starts a word lowers to the medial form.
    EXPECT_EQ(name_sort_key("ΣΑ"), "σα");
    // The full mapping: capital I with a dot above becomes i and a combining dot.
    EXPECT_EQ(name_sort_key("\u0130"), "i\u0307");
    // Above every ASCII letter, compared as UTF-8 bytes.
    EXPECT_EQ(sorted({ "émile", "zeta" }), (std::vector<std::string> { "zeta", "émile" }));
}

TEST(PrereleaseCandidates, FollowTheCurrentVersion)
{
    const auto range = [](std::string major_minor, int from, int to) {
        std::vector<std::string> out;
        for (int k = from; k <= to; ++k)
            out.push_back(major_minor + std::to_string(k));
        return out;
    };
    const auto joined = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // For major.minor.patch the candidates are the next twelve patches, the first four patches of
    // the next minor and the next major's .0.0; 1.2.3 gives 1.2.4 to 1.2.15, then 1.3.0 to 1.3.3,
    // then 2.0.0.
    const auto from_123 = joined({ range("1.2.", 4, 15), range("1.3.", 0, 3), { "2.0.0" } });
    EXPECT_EQ(prerelease_candidates("1.2.3"), from_123);
    // A pre-release suffix is ignored.
    EXPECT_EQ(prerelease_candidates("1.2.3-beta.1"), from_123);
    const auto none = joined({ range("0.1.", 0, 11), range("0.2.", 0, 3), { "1.0.0" } });
    // No version, a leading "v" or an empty string all give the same fixed list, which starts at
    // 0.1.0.
    EXPECT_EQ(prerelease_candidates(std::nullopt), none);
    EXPECT_EQ(prerelease_candidates("v1.2.3"), none);
    EXPECT_EQ(prerelease_candidates(""), none);
    // Missing parts count as zero: 1.2 acts as 1.2.0 and gives 1.2.1 to 1.2.12, and "7" acts as
    // 7.0.0.
    EXPECT_EQ(prerelease_candidates("1.2"), joined({ range("1.2.", 1, 12), range("1.3.", 0, 3), { "2.0.0" } }));
    EXPECT_EQ(prerelease_candidates("7"), joined({ range("7.0.", 1, 12), range("7.1.", 0, 3), { "8.0.0" } }));
    // An unreadable part counts as zero and parts after the third are ignored, so "3.x.2.9" acts
    // as 3.0.2.
    EXPECT_EQ(prerelease_candidates("3.x.2.9"), joined({ range("3.0.", 3, 14), range("3.1.", 0, 3), { "4.0.0" } }));

    // 64-bit wrapping: the patch and minor steps wrap to 0, and patch candidates that would pass the
    // largest value are left out.
    const std::string max = "18446744073709551615";
    EXPECT_EQ(prerelease_candidates(max + "." + max + "." + max),
              joined({ range(max + "." + max + ".", 0, 11), range(max + ".0.", 0, 3), { "0.0.0" } }));
    const auto near_end = prerelease_candidates("1.0.18446744073709551602"); // next = max - 12: kept
    EXPECT_EQ(near_end.size(), 17u);
    EXPECT_EQ(near_end[11], "1.0.18446744073709551614");
    // With patch 18446744073709551603 the next is the largest value minus 11, so next plus 12 no
    // longer fits in 64 bits, and the whole run of patches is dropped rather than shortened.
    EXPECT_EQ(prerelease_candidates("1.0.18446744073709551603"), joined({ range("1.1.", 0, 3), { "2.0.0" } }));
    // A part over 64 bits fails like any other bad part.
    EXPECT_EQ(prerelease_candidates("1.18446744073709551616.2"), joined({ range("1.0.", 3, 14), range("1.1.", 0, 3), { "2.0.0" } }));
}

TEST(ApplyPrerelease, ShowsTheProductAtTheOfferedVersion)
{
    HubProduct product = *hub_product(json { { "id", "a" }, { "name", "A" }, { "currentVersion", "1.0.0" }, { "downloads", mac_pkg },
                                             { "manifest", { { "files", json::array({ { { "path", "A.vst3" } } }) } } } },
                                      Owned::Yes, nullptr);
    product.price = "€5";
    const HubProduct before = product;

    // An offer with no mac download leaves the product unchanged.
    apply_prerelease(product, json { { "id", "a" }, { "version", "1.1.0" }, { "downloads", json::array({ { { "platform", "windows" } } }) } });
    EXPECT_EQ(product, before);

    // With a mac download, the product takes the offered version and becomes a prerelease that is
    // downloadable and installable. The download has no size, so the size is cleared, while the
    // bundles and the price stay because the offer lists no manifest.
    apply_prerelease(product, json { { "id", "a" }, { "version", "1.1.0" }, { "downloads", json::array({ { { "platform", "osx" } } }) } });
    EXPECT_EQ(product.current_version, "1.1.0");
    EXPECT_TRUE(product.prerelease && product.downloads_allowed && product.installable);
    EXPECT_EQ(product.download_size, std::nullopt);
    EXPECT_EQ(product.bundles, before.bundles);
    EXPECT_EQ(product.price, "€5");

    // An empty version clears current_version, and the offer's size and manifests replace the old
    // ones; an offer without id or name still applies and leaves the name as it was.
    apply_prerelease(product, json { { "version", "" }, { "downloads", mac_pkg },
                                     { "manifests", json::array({ { { "files", json::array({ { { "path", "B.component" } } }) } } }) } });
    EXPECT_EQ(product.current_version, std::nullopt);
    EXPECT_EQ(product.download_size, 1234u);
    EXPECT_EQ(product.bundles, (std::vector<std::string> { "B.component" }));
    EXPECT_EQ(product.name, "A");
}
