/*
 * Builds the library the front end shows from the store's answers. moonbase_library fetches
 * inventory pages, following next_page from each to the next, then the storefront, and hands both
 * to build_library. build_library turns each record into a HubProduct through hub_product, keeps
 * the first record of each owned id, collects the storefront entries not owned as offers and sorts
 * the owned products by name_sort_key. Fields are read through json_read, so a missing or mistyped
 * key falls to its default, and addresses survive only when https_address accepts them.
 * find_prerelease then runs for each owned product before the library is written as ordered JSON.
 */
#include "app/src/moonbase_hub/library.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <unicode/ucasemap.h>

#include "app/src/downloads/install/moonbase/manifest_bundles.hpp"
#include "app/src/moonbase_hub/account.hpp"
#include "app/src/moonbase_hub/client.hpp"
#include "app/src/moonbase_hub/download_choice.hpp"
#include "app/src/moonbase_hub/prerelease.hpp"
#include "app/src/moonbase_hub/validation.hpp"
#include "platform/json_read.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

namespace json_read = platform::json_read;
using nlohmann::json;
using nlohmann::ordered_json;

// Lets to_json write an absent optional as JSON null instead of leaving the key out.
template <class T>
ordered_json or_null(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// A missing key, or one that is not a string, gives the empty string.
std::string text_or_empty(const json& record, std::string_view key)
{
    return std::string(json_read::string(record, key).value_or(""));
}

// An empty string counts as absent, the same as a missing key.
std::optional<std::string> non_empty_text(const json& record, std::string_view key)
{
    const auto text = json_read::string(record, key);
    if (!text || text->empty())
        return std::nullopt;
    return std::string(*text);
}

std::optional<std::string> kept_address(std::optional<std::string> text)
{
    if (!text || !https_address(*text))
        return std::nullopt;
    return text;
}

// A storefront that is null or has no "products" array yields an empty array; it is static so the
// returned reference outlives the call.
const json& storefront_products(const json& storefront)
{
    static const json none = json::array();
    const json* products = json_read::array(storefront, "products");
    return products ? *products : none;
}

// Hashes std::string and std::string_view alike, so that a table keyed by either is searched by a
// view without a copy.
struct TextHash {
    using is_transparent = void;
    // A std::string converts to a view, so both key types hash identically.
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
};

// Writes `x` in fixed notation with `decimals` digits after the point, rounded correctly from the
// double's exact value.
std::string fixed(double x, int decimals)
{
    // 400 bytes hold the longest fixed-notation double (about 309 integer digits) with the two
    // decimals price_text asks for.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    return std::string(buffer, written.ptr);
}

} // namespace

// ordered_json keeps insertion order, so the keys come out exactly in this order.
ordered_json HubProduct::to_json() const
{
    ordered_json object = ordered_json::object();
    object["id"] = id;
    object["name"] = name;
    object["tagline"] = tagline;
    object["description"] = description;
    object["website"] = or_null(website);
    object["icon_url"] = or_null(icon_url);
    object["owned"] = owned;
    object["current_version"] = or_null(current_version);
    object["prerelease"] = prerelease;
    object["downloads_allowed"] = downloads_allowed;
    object["installable"] = installable;
    object["download_size"] = or_null(download_size);
    object["bundles"] = bundles;
    object["price"] = or_null(price);
    return object;
}

// Products and offers each keep their vector order.
ordered_json HubLibrary::to_json() const
{
    ordered_json list_of_products = ordered_json::array();
    for (const HubProduct& product : products)
        list_of_products.push_back(product.to_json());
    ordered_json list_of_offers = ordered_json::array();
    for (const HubProduct& offer : offers)
        list_of_offers.push_back(offer.to_json());
    ordered_json object = ordered_json::object();
    object["products"] = std::move(list_of_products);
    object["offers"] = std::move(list_of_offers);
    return object;
}

bool https_address(std::string_view text) noexcept
{
    return text.starts_with("https://") && text.size() < 2048;
}

// The path is defaultVariation.price.EUR; any missing step, or an EUR value that is not a number
// such as the string "9.99", gives none.
std::optional<std::string> price_text(const json& storefront_entry)
{
    const json* variation = json_read::object(storefront_entry, "defaultVariation");
    const json* price = variation ? json_read::object(*variation, "price") : nullptr;
    const json* euros = price ? json_read::member(*price, "EUR") : nullptr;
    if (!euros || !euros->is_number())
        return std::nullopt;
    const double x = euros->get<double>();
    // Negative zero compares equal to 0 and is also "Free".
    if (x == 0)
        return "Free";
    // The fraction test picks the format: 12.0 gives "€12", 9.5 gives "€9.50", and 9.999 has a
    // fraction, so it rounds to "€10.00".
    if (x - std::trunc(x) != 0)
        return "\u20ac" + fixed(x, 2);
    return "\u20ac" + fixed(x, 0);
}

std::string name_sort_key(std::string_view name)
{
    // The root locale: the default mapping, without Turkish or Lithuanian tailoring. The final-sigma
    // rule is part of the default full mapping and needs the whole text as context.
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name is the root locale; if the map cannot be opened the raw name is the
    // key, so the sort falls back to byte order.
    const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status))
        return std::string(name);
    // A full lower-case mapping at most triples a UTF-8 text; ask again if ICU says otherwise.
    std::string lower(name.size() * 3 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        // On overflow ICU reports the length it needs; the buffer is resized to that plus one and
        // the second pass fills it; after two passes the raw name is used.
        const int32_t length = ucasemap_utf8ToLower(map.get(), lower.data(), static_cast<int32_t>(lower.size()), name.data(),
                                                    static_cast<int32_t>(name.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lower.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::string(name);
        // The returned length excludes any terminator, so the string is cut to the text itself.
        lower.resize(static_cast<std::size_t>(length));
        return lower;
    }
    return std::string(name);
}

std::optional<HubProduct> hub_product(const json& record, Owned owned, const json* storefront_entry)
{
    // The id is checked before anything else is read, so an invalid id or the hub's own id costs
    // nothing more.
    const std::string id = text_or_empty(record, "id");
    if (!valid_product_id(id) || id == hub_product_id)
        return std::nullopt;

    HubProduct product;
    product.id = id;
    product.current_version = non_empty_text(record, "currentVersion");
    // The macOS download entry, when present, makes the product installable and gives its stated
    // size.
    const json* download = mac_download(record);
    const std::vector<std::string> files = manifest_files(record);
    // Only the bundle names of the specs built from the manifest files are kept.
    for (const auto& spec : downloads::install::moonbase::manifest_bundles(files))
        product.bundles.push_back(spec.bundle_name);
    // A missing or empty name shows the id instead.
    product.name = non_empty_text(record, "name").value_or(id);
    product.tagline = text_or_empty(record, "tagline");
    product.description = text_or_empty(record, "description");
    // The website comes from the record only; the view is copied to a string before the address
    // check.
    product.website = kept_address(json_read::string(record, "website").transform([](std::string_view s) { return std::string(s); }));

    // The storefront's icon stands in only for a record without one; a record icon that fails the
    // rule is not replaced.
    auto icon = non_empty_text(record, "iconUrl");
    if (!icon && storefront_entry)
        icon = non_empty_text(*storefront_entry, "iconUrl");
    product.icon_url = kept_address(std::move(icon));

    // A hyphen in the version wins over the flag: "2.0.0-beta.1" is a prerelease even when
    // isPrerelease is false; otherwise the flag decides, defaulting to false.
    if (product.current_version && product.current_version->find('-') != std::string::npos)
        product.prerelease = true;
    else
        product.prerelease = json_read::boolean(record, "isPrerelease").value_or(false);
    // Without the key, an owned product may be downloaded and an offer may not.
    product.downloads_allowed = json_read::boolean(record, "downloadsAllowed").value_or(owned == Owned::Yes);
    if (download)
        product.download_size = json_read::unsigned_integer(*download, "size");
    product.installable = download != nullptr;
    product.owned = owned == Owned::Yes;
    // Only a product with a storefront entry gets a price.
    if (storefront_entry)
        product.price = price_text(*storefront_entry);
    return product;
}

// "hasMore" must be exactly true; absent or non-boolean ends the paging.
std::optional<std::string> next_page(const json& page, std::string_view origin)
{
    if (json_read::boolean(page, "hasMore") != true)
        return std::nullopt;
    auto next = json_read::string(page, "next");
    if (!next)
        return std::nullopt;
    std::string_view path = *next;
    // An absolute address on the store origin is cut down to its path; an address on any other
    // host keeps its scheme and fails the next test.
    if (path.starts_with(origin))
        path.remove_prefix(origin.size());
    // A next link that does not point at the inventory products path ends the paging instead of
    // failing the library.
    if (!path.starts_with("/api/customer/inventory/products"))
        return std::nullopt;
    return std::string(path);
}

HubLibrary build_library(const std::vector<json>& pages, const json& storefront)
{
    // Each id is looked up in a table, never by walking the other list: a storefront may hold a
    // hundred thousand entries beside a thousand owned items. The table keeps an id's first entry.
    const json& entries = storefront_products(storefront);
    // The view keys point into the storefront JSON, which outlives the table; try_emplace leaves a
    // repeated id on its first entry.
    std::unordered_map<std::string_view, const json*, TextHash, std::equal_to<>> first_entry;
    first_entry.reserve(entries.size());
    for (const json& entry : entries)
        if (const auto id = json_read::string(entry, "id"))
            first_entry.try_emplace(*id, &entry);
    // An unknown id gives null, so hub_product works from the inventory record alone.
    const auto entry_for = [&first_entry](std::string_view id) -> const json* {
        const auto found = first_entry.find(id);
        return found == first_entry.end() ? nullptr : found->second;
    };

    HubLibrary library;
    std::unordered_set<std::string, TextHash, std::equal_to<>> owned_ids;
    for (const json& page : pages) {
        const json* items = json_read::array(page, "items");
        if (!items)
            continue;
        for (const json& item : *items) {
            // The id is read before building, so a repeated owned record is skipped without work.
            std::string id = text_or_empty(item, "id");
            if (owned_ids.contains(id))
                continue;
            if (auto product = hub_product(item, Owned::Yes, entry_for(id))) {
                // Only an accepted record marks its id as owned.
                owned_ids.insert(std::move(id));
                library.products.push_back(std::move(*product));
            }
        }
    }

    for (const json& entry : entries) {
        // An entry the storefront marks as owned is never offered, even when no inventory page
        // listed it.
        if (json_read::boolean(entry, "owned") == true)
            continue;
        // A missing id looks up "", which is never owned; hub_product then rejects it.
        if (owned_ids.contains(json_read::string(entry, "id").value_or("")))
            continue;
        // The entry serves as both the record and its own storefront entry, so its icon and price
        // apply.
        if (auto offer = hub_product(entry, Owned::No, &entry))
            library.offers.push_back(std::move(*offer));
    }

    // Each key is computed once per product, not once per comparison.
    std::vector<std::pair<std::string, HubProduct>> keyed;
    keyed.reserve(library.products.size());
    for (HubProduct& product : library.products)
        keyed.emplace_back(name_sort_key(product.name), std::move(product));
    // std::string compares by char; the key order is that of UTF-8 bytes, so compare unsigned.
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
        // With signed char a byte such as 0xC3 would be negative and sort "é" before "a";
        // unsigned, non-ASCII sorts after ASCII.
        return std::ranges::lexicographical_compare(a.first, b.first, [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    // The products are moved back in key order; the moved-from vector is emptied first.
    library.products.clear();
    for (auto& [key, product] : keyed)
        library.products.push_back(std::move(product));
    return library;
}

std::expected<ordered_json, HubError> moonbase_library(framework::Runtime& runtime, const MoonbaseContext& context)
{
    // Without a signed-in session its error is the library's answer.
    auto entry = signed_in(runtime, context);
    if (!entry)
        return std::unexpected(entry.error());
    auto built = client(context);
    if (!built)
        return std::unexpected(built.error());
    // The client is shared so each find_prerelease call can hold it.
    const auto api = std::make_shared<const Client>(std::move(*built));

    std::vector<json> pages;
    std::optional<std::string> path { std::string(inventory_first_page) };
    // At most 20 pages; each is fetched only after the previous one named it, and a failing page
    // fails the whole library, while pages past the cap are simply not fetched.
    while (path && pages.size() < inventory_page_cap) {
        auto page = customer_get(*api, entry->account, entry->access_token, *path);
        if (!page)
            return std::unexpected(page.error());
        path = next_page(*page, api->origin());
        pages.push_back(std::move(*page));
    }

    // Without the storefront the library still lists what is owned, only without offers and prices.
    const json storefront = customer_get(*api, entry->account, entry->access_token, storefront_path).value_or(json(nullptr));

    HubLibrary library = build_library(pages, storefront);
    // The lookups run one after another, each bounded by the context's probe timeout.
    for (HubProduct& product : library.products)
        find_prerelease(runtime, api, entry->access_token, product, context.prerelease_probe_timeout);
    return library.to_json();
}

} // namespace orvane_hub::moonbase_hub
