#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "app/src/moonbase_hub/context.hpp"
#include "customer/customer_account.hpp"
#include "customer/session.hpp"
#include "customer/session_store.hpp"
#include "framework/core/runtime.hpp"
#include "platform/hub_error.hpp"

namespace orvane_hub::moonbase_hub {

// The signed-in customer as the front end sees it.
struct Customer {
    std::string id;
    std::string name;
    std::string email;
    // The store could not be reached and the stored session was used instead.
    bool offline { false };

    // {"id", "name", "email", "offline"}, in that order.
    nlohmann::ordered_json to_json() const;
};

enum class Offline { No, Yes };

Customer customer(const customer::Customer&, Offline);

using Account = customer::CustomerAccount<customer::SessionStore>;

// A fresh account over the keychain item of `context`; nothing of it outlives the command.
Account account(const MoonbaseContext&);

// The entry of the library and install commands: the account (for forgetting the session on a 401),
// an access token that is fresh or was just refreshed, and the stored customer read before it.
struct SignedIn {
    Account account;
    std::string access_token;
    customer::Customer customer;
};

// Blocking: "MOONBASE_SIGNED_OUT" without any request when nothing usable is stored, else the
// errors of a token request.
std::expected<SignedIn, HubError> signed_in_blocking(const MoonbaseContext&);

// `signed_in_blocking` run on the runtime's blocking pool and waited for, so that the keychain read
// and a token refresh (up to 20 seconds) never run on a task thread: an exception escaping it
// answers "MOONBASE_UNAVAILABLE".
std::expected<SignedIn, HubError> signed_in(framework::Runtime&, const MoonbaseContext&);

// The bodies of the account commands, each a blocking part for the worker pool. They answer the
// command's JSON result or its error; an exception escaping them answers "MOONBASE_UNAVAILABLE".
//
// moonbase_session: a refresh at the store, then the stored customer ("offline" false); null when
// no one is signed in or the store ended the session; the stored customer with "offline" true when
// the store could not be reached or answered unexpectedly.
std::expected<nlohmann::ordered_json, HubError> moonbase_session(const MoonbaseContext&);
// moonbase_sign_in: the new customer ("offline" false).
std::expected<nlohmann::ordered_json, HubError> moonbase_sign_in(const MoonbaseContext&, const std::string& email, const std::string& password);
// moonbase_sign_out: true when the store confirmed the revocation; the session is deleted in any case.
std::expected<nlohmann::ordered_json, HubError> moonbase_sign_out(const MoonbaseContext&);

// Runs one blocking part: an exception that escapes it is the part's abnormal end and answers
// "MOONBASE_UNAVAILABLE".
template <class Part>
auto blocking_part(Part&& part) noexcept -> decltype(part())
{
    try {
        return part();
    } catch (...) {
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    }
}

} // namespace orvane_hub::moonbase_hub
