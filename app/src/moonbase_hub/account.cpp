/*
 * Implements the account commands and the signed-in lookup, each over a fresh
 * customer::CustomerAccount built per call from the context's keychain service and store endpoint.
 * signed_in runs signed_in_blocking on the runtime's blocking pool and waits for it, while the
 * three command bodies run through blocking_part, which turns an escaping exception into
 * MOONBASE_UNAVAILABLE. Answers for the front end are Customer records written as ordered JSON,
 * where "offline" marks a customer taken from the stored session rather than confirmed by the
 * store.
 */
#include "app/src/moonbase_hub/account.hpp"

namespace orvane_hub::moonbase_hub {

nlohmann::ordered_json Customer::to_json() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["name"] = name;
    object["email"] = email;
    object["offline"] = offline;
    return object;
}

// offline is true only for Offline::Yes; id, name and email come from the store's customer as they
// are.
Customer customer(const customer::Customer& who, Offline offline)
{
    return { who.id, who.name, who.email, offline == Offline::Yes };
}

Account account(const MoonbaseContext& context)
{
    return Account(customer::SessionStore(context.session_service), context.endpoint);
}

std::expected<SignedIn, HubError> signed_in_blocking(const MoonbaseContext& context)
{
    Account signed_in_account = account(context);
    // The stored customer is read before any token request, so an empty store answers
    // MOONBASE_SIGNED_OUT with no network traffic.
    auto who = signed_in_account.stored();
    if (!who)
        return std::unexpected(HubError::MOONBASE_SIGNED_OUT);
    // Force::No lets a still-fresh token be used as it is; the token's own error, such as a
    // refused refresh, is passed through unchanged.
    auto token = signed_in_account.token(customer::Force::No);
    if (!token)
        return std::unexpected(token.error());
    return SignedIn { std::move(signed_in_account), std::move(*token), std::move(*who) };
}

std::expected<SignedIn, HubError> signed_in(framework::Runtime& runtime, const MoonbaseContext& context)
{
    try {
        // context is captured by value so the blocking job holds its own copy; an empty join
        // result and any exception both become MOONBASE_UNAVAILABLE.
        auto joined = runtime.spawn_blocking([context] { return signed_in_blocking(context); }).join();
        if (!joined)
            return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
        return std::move(*joined);
    } catch (...) {
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    }
}

std::expected<nlohmann::ordered_json, HubError> moonbase_session(const MoonbaseContext& context)
{
    return blocking_part([&]() -> std::expected<nlohmann::ordered_json, HubError> {
        Account session_account = account(context);
        const auto renewed = session_account.renew();
        if (renewed)
            return customer(renewed->customer, Offline::No).to_json();
        // Being signed out at the store gives null, an unreachable store falls back to the stored
        // customer, and any other error is passed on.
        switch (renewed.error().value()) {
        case HubError::MOONBASE_SIGNED_OUT:
            return nullptr;
        case HubError::MOONBASE_UNAVAILABLE:
            // The store could not be asked: whoever is stored stays signed in, shown as offline.
            if (const auto who = session_account.stored())
                return customer(*who, Offline::Yes).to_json();
            return nullptr;
        default:
            return std::unexpected(renewed.error());
        }
    });
}

std::expected<nlohmann::ordered_json, HubError> moonbase_sign_in(const MoonbaseContext& context, const std::string& email,
                                                                 const std::string& password)
{
    return blocking_part([&]() -> std::expected<nlohmann::ordered_json, HubError> {
        const auto who = account(context).sign_in(email, password);
        if (!who)
            return std::unexpected(who.error());
        return customer(*who, Offline::No).to_json();
    });
}

std::expected<nlohmann::ordered_json, HubError> moonbase_sign_out(const MoonbaseContext& context)
{
    return blocking_part([&]() -> std::expected<nlohmann::ordered_json, HubError> { return account(context).sign_out(); });
}

} // namespace orvane_hub::moonbase_hub
