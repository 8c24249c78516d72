#pragma once

#include <expected>
#include <optional>
#include <string>

#include "customer/secret_store.hpp"

namespace customer {

// The hub's store of the session text: one generic-password item of the user's keychain with service
// `name` and account "hub-session". Here the keychain is the Secret Service (libsecret), where the
// item is found by its attributes "service" and "account". Every operation opens the item afresh.
class SessionStore {
public:
    // The hub's service name: its bundle identifier followed by ".moonbase".
    static constexpr const char* hub_service = "com.orvane.hub.moonbase";
    static constexpr const char* account = "hub-session";

    explicit SessionStore(std::string name = hub_service) : m_name(std::move(name)) {}

    // None when no item exists; a failure when the keychain fails, the item's data is not UTF-8 text
    // or more than one item matches.
    std::expected<std::optional<std::string>, StoreFailure> load();
    std::expected<void, StoreFailure> save(const std::string& text);
    // Removing a missing item succeeds.
    std::expected<void, StoreFailure> remove();

    const std::string& name() const noexcept { return m_name; }

private:
    std::string m_name;
};

static_assert(SecretStore<SessionStore>);

} // namespace customer
