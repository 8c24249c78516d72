/*
 * Maps a destination name from the front end to a browser address and opens it. Fixed pages come
 * from a table and are joined to the store origin, "discord" gives the configured invitation, and
 * "buy" appends a checked product id. Every other name is refused before anything is opened.
 */
#include "app/src/moonbase_hub/store_pages.hpp"

#include "app/src/moonbase_hub/library.hpp"
#include "app/src/moonbase_hub/validation.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

struct Destination {
    std::string_view name;
    std::string_view path; // below the store origin
};

// Looked up by exact name before the special cases are tried, so "account" gives the origin
// followed by "/".
constexpr Destination store_destinations[] = {
    { "account", "/" },
    { "sign_up", "/sign-up" },
    { "forgot_password", "/forgot-password" },
};

} // namespace

std::expected<std::string, HubError> store_page(const StorePages& pages, std::string_view destination,
                                                const std::optional<std::string>& product_id)
{
    for (const Destination& d : store_destinations)
        if (d.name == destination)
            return std::string(pages.store_origin) + std::string(d.path);
    if (destination == "discord")
        return std::string(pages.community_invite_url);
    if (destination == "buy") {
        // The check leaves nothing to encode: the id is one plain address segment. The hub's own
        // product is never for sale.
        if (!product_id || !valid_product_id(*product_id) || *product_id == hub_product_id)
            return std::unexpected(HubError::MOONBASE_INVALID);
        // The product id lands directly after "/buy/" as a single segment.
        return std::string(pages.store_origin) + "/buy/" + *product_id;
    }
    return std::unexpected(HubError::MOONBASE_INVALID);
}

std::expected<void, HubError> moonbase_open(framework::Opener& opener, const StorePages& pages, std::string_view destination,
                                            const std::optional<std::string>& product_id)
{
    // The address is built first, so an invalid destination returns its error and the opener is
    // never called.
    const auto address = store_page(pages, destination, product_id);
    if (!address)
        return std::unexpected(address.error());
    if (!opener.open_url(*address))
        return std::unexpected(HubError::MOONBASE_BROWSER);
    return {};
}

} // namespace orvane_hub::moonbase_hub
