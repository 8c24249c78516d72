#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "customer/identity.hpp"
#include "customer/refresh_lock.hpp"
#include "customer/secret_store.hpp"
#include "customer/session.hpp"
#include "customer/store_endpoint.hpp"
#include "platform/hub_error.hpp"

namespace customer {

// Local checks of sign-in input, made before anything is sent.
std::string_view trim_unicode_space(std::string_view text);
bool acceptable_email(std::string_view trimmed_email);
bool acceptable_password(std::string_view password);

// The access token and the stored customer after a forced refresh.
struct Renewed {
    std::string access;
    Customer customer;
};

enum class Force { No, Yes };

// The customer's account over a store of the session text. It keeps no session in memory: every
// operation reads the store afresh, so a session replaced or deleted by another command is seen at
// once. Every change of the stored session happens under the session lock; the sign-in request
// itself is made before the lock is taken, the refresh and revoke requests while it is held.
template <SecretStore Store>
class CustomerAccount {
public:
    using Clock = std::function<std::uint64_t()>;

    explicit CustomerAccount(Store store, StoreEndpoint endpoint = {}, RefreshLock& lock = REFRESH, Clock clock = unix_now)
        : m_store(std::move(store))
        , m_endpoint(std::move(endpoint))
        , m_lock(&lock)
        , m_clock(std::move(clock))
    {
    }

    std::expected<Customer, HubError> sign_in(std::string_view email, std::string_view password)
    {
        const std::string_view trimmed = trim_unicode_space(email);
        if (!acceptable_email(trimmed) || !acceptable_password(password))
            return std::unexpected(HubError::MOONBASE_CREDENTIALS);
        const auto reply = identity_post(m_endpoint,
                                         "/api/customer/identity/sign-in?email=" + query_value(trimmed) + "&scheme=JWT",
                                         password);
        if (!reply)
            return std::unexpected(reply.error());
        if (reply->status < 200 || reply->status > 299)
            return std::unexpected(sign_in_error(reply->status, reply->answer));
        auto session = Session::from_identity(reply->answer, m_clock());
        if (!session)
            return std::unexpected(HubError::MOONBASE_INVALID);
        const auto held = m_lock->take(RefreshLock::WhenBroken::Refuse);
        if (!held)
            return std::unexpected(HubError::MOONBASE_STATE);
        if (!m_store.save(session->to_json()))
            return std::unexpected(HubError::MOONBASE_STORAGE);
        return std::move(session->customer);
    }

    // True only when the store confirmed the revocation. The stored session is deleted in any case.
    bool sign_out()
    {
        const auto held = m_lock->take(RefreshLock::WhenBroken::Proceed);
        bool revoked = false;
        if (const auto loaded = m_store.load(); loaded && *loaded) {
            if (const auto session = Session::from_json(**loaded)) {
                const auto reply = identity_post(m_endpoint, "/api/customer/identity/revoke?token=" + query_value(session->refresh),
                                                 session->access);
                revoked = reply && reply->status >= 200 && reply->status <= 299;
            }
        }
        (void)m_store.remove();
        return revoked;
    }

    // A usable access token: the stored one while it is fresh (unless forced), else a refreshed one.
    std::expected<std::string, HubError> token(Force force)
    {
        const auto held = m_lock->take(RefreshLock::WhenBroken::Refuse);
        if (!held)
            return std::unexpected(HubError::MOONBASE_STATE);
        auto session = load_session();
        if (!session)
            return std::unexpected(session.error());
        if (force == Force::No && session->fresh(m_clock()))
            return std::move(session->access);

        const auto reply = identity_post(m_endpoint, "/api/customer/identity/refresh?token=" + query_value(session->refresh),
                                         session->access);
        if (!reply)
            return std::unexpected(reply.error());
        if (reply->status >= 200 && reply->status <= 299) {
            auto renewed = Session::from_identity(reply->answer, m_clock());
            if (!renewed)
                return std::unexpected(HubError::MOONBASE_INVALID);
            if (renewed->customer.name.empty())
                renewed->customer.name = session->customer.name;
            if (!m_store.save(renewed->to_json()))
                return std::unexpected(HubError::MOONBASE_STORAGE);
            return std::move(renewed->access);
        }
        if (reply->status == 401 || reply->status == 403 || reply->status == 404) {
            (void)m_store.remove();
            return std::unexpected(HubError::MOONBASE_SIGNED_OUT);
        }
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    }

    // A forced refresh, then the stored session read again (outside the lock).
    std::expected<Renewed, HubError> renew()
    {
        if (const auto refreshed = token(Force::Yes); !refreshed)
            return std::unexpected(refreshed.error());
        auto session = load_session();
        if (!session)
            return std::unexpected(session.error());
        return Renewed { std::move(session->access), std::move(session->customer) };
    }

    // The stored customer, without network and without the lock; none when nothing usable is stored
    // or the store fails.
    std::optional<Customer> stored()
    {
        auto session = load_session();
        if (!session)
            return std::nullopt;
        return std::move(session->customer);
    }

    // Deletes the stored session after the store refused `refused_access` with a 401; failures are
    // ignored. A request may be answered after a new sign-in or a refresh has saved a newer
    // session: the refusal is about the old token only, so only a session that still holds it is
    // deleted, and the check and the deletion are one step under the lock.
    void forget(std::string_view refused_access)
    {
        const auto held = m_lock->take(RefreshLock::WhenBroken::Proceed);
        const auto session = load_session();
        if (session && session->access == refused_access)
            (void)m_store.remove();
    }

    Store& store() noexcept { return m_store; }
    const StoreEndpoint& endpoint() const noexcept { return m_endpoint; }

private:
    std::expected<Session, HubError> load_session()
    {
        const auto loaded = m_store.load();
        if (!loaded)
            return std::unexpected(HubError::MOONBASE_STORAGE);
        if (!*loaded)
            return std::unexpected(HubError::MOONBASE_SIGNED_OUT);
        // An item that is not a session is left in place; it reads as signed out until replaced.
        auto session = Session::from_json(**loaded);
        if (!session)
            return std::unexpected(HubError::MOONBASE_SIGNED_OUT);
        return std::move(*session);
    }

    Store m_store;
    StoreEndpoint m_endpoint;
    RefreshLock* m_lock;
    Clock m_clock;
};

} // namespace customer
