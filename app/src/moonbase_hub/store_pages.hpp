#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/opener.hpp"
#include "platform/hub_error.hpp"

// Store pages and the community chat open in the user's default browser. The front end names a
// destination, never an address: every address is built here from the store origin or the
// configured invitation link.
namespace orvane_hub::moonbase_hub {

struct StorePages {
    std::string_view store_origin;          // "https://" and the host, no trailing "/"
    std::string_view community_invite_url;  // opened exactly as configured
};

// The address of `destination` ("account", "sign_up", "forgot_password", "buy", "discord"; compared
// byte for byte). "buy" needs a plain product id other than the hub's own; the others ignore any id.
// "MOONBASE_INVALID" for anything else.
std::expected<std::string, HubError> store_page(const StorePages&, std::string_view destination,
                                                const std::optional<std::string>& product_id);

// Opens the destination's address with `opener`: "MOONBASE_INVALID" (nothing opened) as above,
// "MOONBASE_BROWSER" when the opener fails; its details are dropped.
std::expected<void, HubError> moonbase_open(framework::Opener&, const StorePages&, std::string_view destination,
                                            const std::optional<std::string>& product_id);

} // namespace orvane_hub::moonbase_hub
