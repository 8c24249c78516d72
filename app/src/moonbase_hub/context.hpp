#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "customer/session_store.hpp"
#include "customer/store_endpoint.hpp"

namespace orvane_hub::moonbase_hub {

// What the store commands need from outside: where the store is and how it is reached, and the
// keychain service of the session. A release build uses the defaults; tests, the demo and the
// end-to-end build pass a loopback store, its test authority and small time-outs.
struct MoonbaseContext {
    customer::StoreEndpoint endpoint;
    // For one whole customer API exchange: connecting, sending, the head and the body.
    std::chrono::milliseconds customer_api_timeout { std::chrono::seconds(20) };
    // For one prerelease probe, the whole exchange.
    std::chrono::milliseconds prerelease_probe_timeout { std::chrono::seconds(15) };
    // The configuration's identifier followed by ".moonbase".
    std::string session_service { customer::SessionStore::hub_service };

    // The release context of an application with this configuration identifier.
    static MoonbaseContext for_application(std::string_view identifier)
    {
        MoonbaseContext context;
        context.session_service = std::string(identifier) + ".moonbase";
        return context;
    }
};

} // namespace orvane_hub::moonbase_hub
