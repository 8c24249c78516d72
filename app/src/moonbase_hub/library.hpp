#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/moonbase_hub/context.hpp"
#include "framework/core/runtime.hpp"
#include "platform/hub_error.hpp"

// The products the signed-in customer owns and the store's other products, as the front end shows
// them. Store records are read leniently: a missing key or a value of another JSON type takes its
// default, and a malformed record is at worst left out; it never fails the library.
namespace orvane_hub::moonbase_hub {

struct HubProduct {
    std::string id;
    std::string name;
    std::string tagline;
    std::string description;
    std::optional<std::string> website;
    std::optional<std::string> icon_url;
    bool owned { false };
    std::optional<std::string> current_version;
    bool prerelease { false };
    bool downloads_allowed { false };
    bool installable { false };
    std::optional<std::uint64_t> download_size;
    std::vector<std::string> bundles;
    std::optional<std::string> price;

    // Every key in field order; an absent value is written as null, never left out.
    nlohmann::ordered_json to_json() const;

    friend bool operator==(const HubProduct&, const HubProduct&) = default;
};

struct HubLibrary {
    std::vector<HubProduct> products; // owned: one per id, sorted by name
    std::vector<HubProduct> offers;   // not owned, in storefront order

    // {"products": [...], "offers": [...]}.
    nlohmann::ordered_json to_json() const;
};

// The hub's own product on the store: never listed, offered or sold.
inline constexpr std::string_view hub_product_id = "orvane-hub";

inline constexpr std::string_view inventory_first_page = "/api/customer/inventory/products?includeManifests=true&pageSize=50";
inline constexpr std::string_view storefront_path = "/api/customer/storefront";
inline constexpr std::size_t inventory_page_cap = 20;

// The path of the page after `page` when it says one follows and points at the inventory on the
// store origin (written as a path, or as an address on `origin`); the origin is removed.
std::optional<std::string> next_page(const nlohmann::json& page, std::string_view origin);

// Owned products from the inventory pages (the first record of an id wins), then the storefront
// entries that are neither owned nor in the inventory. `storefront` is null when it was not had.
HubLibrary build_library(const std::vector<nlohmann::json>& pages, const nlohmann::json& storefront);

enum class Owned { No, Yes };

// One record as the front end sees it; none for an id that is not a plain product id or is the hub's
// own. Of the storefront entry only its icon (standing in for a missing one) and its price are read.
std::optional<HubProduct> hub_product(const nlohmann::json& record, Owned, const nlohmann::json* storefront_entry);

// "Free", or the euro sign and the storefront entry's "EUR" price: whole euros without a fraction,
// anything else with two decimals, correctly rounded.
std::optional<std::string> price_text(const nlohmann::json& storefront_entry);

// Whether a store address may be kept: it begins with exactly "https://" and is shorter than 2048 bytes.
bool https_address(std::string_view text) noexcept;

// The name's Unicode default full lower-case mapping (with the final-sigma rule), as UTF-8: the key
// the owned products are sorted by.
std::string name_sort_key(std::string_view name);

// The library command's body, run as a task on `runtime`: the signed-in session and its token, up
// to 20 inventory pages one after the other, the storefront (whose failure only costs the offers
// and prices), then each owned product's offered prerelease, product by product.
std::expected<nlohmann::ordered_json, HubError> moonbase_library(framework::Runtime& runtime, const MoonbaseContext&);

} // namespace orvane_hub::moonbase_hub
