#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>

namespace customer {

// A storage operation failed. It carries no detail: callers map it to "MOONBASE_STORAGE" or ignore it.
struct StoreFailure {
    friend bool operator==(StoreFailure, StoreFailure) = default;
};

// Where `CustomerAccount` keeps the session text: one item, opened afresh by every operation.
//   load:   the stored text, none when no item exists;
//   save:   creates the item or replaces its content;
//   remove: removes the item; removing a missing item succeeds.
template <class S>
concept SecretStore = requires(S& store, const std::string& text) {
    { store.load() } -> std::same_as<std::expected<std::optional<std::string>, StoreFailure>>;
    { store.save(text) } -> std::same_as<std::expected<void, StoreFailure>>;
    { store.remove() } -> std::same_as<std::expected<void, StoreFailure>>;
};

} // namespace customer
