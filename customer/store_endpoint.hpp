#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "hub_settings.hpp"

namespace customer {

// The store's HTTPS origin: "https://" and the host, no path and no trailing "/". Every customer and
// identity API address is this origin followed by a path under "/api/customer/".
inline constexpr std::string_view STORE_ORIGIN = hub_settings::store_origin;

// Where the store is and how it is reached. A release build uses the defaults (the compiled-in origin
// and public roots); tests and tools pass their own loopback origin, test authority and time-outs.
struct StoreEndpoint {
    std::string origin { STORE_ORIGIN };
    // The only roots trusted for the store's certificate. Empty: the compiled-in public roots.
    std::string roots_pem;
    // For establishing a connection, TCP and TLS.
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(8) };
    // For one whole identity request, from resolving the name to the end of the answer.
    std::chrono::milliseconds identity_timeout { std::chrono::seconds(20) };

    // `roots_pem`, or the compiled-in public roots when none are given.
    const std::string& roots() const;
};

} // namespace customer
