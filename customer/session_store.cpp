/*
 * Implements `SessionStore` over the synchronous libsecret password calls. Every operation passes
 * the same attribute pair (service is the store's name, account is "hub-session") against one
 * shared schema. GErrors and returned objects go straight into `unique_ptr` holders with matching
 * deleters, so every early return releases them. `load` searches, requires at most one match, then
 * retrieves the secret and checks its bytes as UTF-8. `save` stores into the default collection
 * with the name as label, and `remove` clears the matches.
 */
#include "customer/session_store.hpp"

#include <memory>
#include <string_view>

#include <libsecret/secret.h>

namespace customer {
namespace {

// Items are matched by their attributes alone, as a keychain matches service and account, whatever
// schema name wrote them.
const SecretSchema* session_schema()
{
    // Created on the first call and reused by every later operation. The null ends the attribute
    // list.
    static const SecretSchema* schema = secret_schema_new("com.orvane.hub.Session", SECRET_SCHEMA_DONT_MATCH_NAME,
                                                          "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                                          "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

// Each deleter hands a result back to its own release call. The list deleter also drops the
// reference held on every item in the list.
struct ErrorFree {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct ListFree {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
struct ValueFree {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

bool valid_utf8(std::string_view bytes)
{
    return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) != FALSE;
}

} // namespace

std::expected<std::optional<std::string>, StoreFailure> SessionStore::load()
{
    GError* raw_error = nullptr;
    // `SECRET_SEARCH_ALL` returns every match, so a duplicate can be seen below instead of one
    // item being silently chosen.
    std::unique_ptr<GList, ListFree> items(secret_password_search_sync(
        session_schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &raw_error, "service", m_name.c_str(), "account", account, nullptr));
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (error)
        return std::unexpected(StoreFailure {});
    // An empty GList is a null pointer, so no match reads as "no session", not as a failure.
    if (!items)
        return std::nullopt;
    // A second list node means more than one item matched.
    if (items->next != nullptr)
        return std::unexpected(StoreFailure {});

    // `raw_error` is null again here, because a set error returned above.
    std::unique_ptr<SecretValue, ValueFree> value(
        secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(items->data), nullptr, &raw_error));
    error.reset(raw_error);
    if (error || !value)
        return std::unexpected(StoreFailure {});
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // The view points into `value`, so the text is copied out at the return before the holder
    // releases it.
    const std::string_view bytes(data, length);
    if (!valid_utf8(bytes))
        return std::unexpected(StoreFailure {});
    return std::string(bytes);
}

std::expected<void, StoreFailure> SessionStore::save(const std::string& text)
{
    GError* raw_error = nullptr;
    // Per the concept, `save` creates the item or replaces its content. Items are matched by the
    // same two attributes that `load` searches with.
    const gboolean stored = secret_password_store_sync(session_schema(), SECRET_COLLECTION_DEFAULT, m_name.c_str(), text.c_str(),
                                                       nullptr, &raw_error, "service", m_name.c_str(), "account", account, nullptr);
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    // A FALSE result counts as a failure even when no error was set.
    if (error || !stored)
        return std::unexpected(StoreFailure {});
    return {};
}

std::expected<void, StoreFailure> SessionStore::remove()
{
    GError* raw_error = nullptr;
    // FALSE without an error means that no item matched: nothing to remove is a success.
    secret_password_clear_sync(session_schema(), nullptr, &raw_error, "service", m_name.c_str(), "account", account, nullptr);
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (error)
        return std::unexpected(StoreFailure {});
    return {};
}

} // namespace customer
