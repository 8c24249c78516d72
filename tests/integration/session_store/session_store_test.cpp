#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "customer/customer_account.hpp"
#include "customer/session_store.hpp"
#include "platform/random_name.hpp"
#include "tests/support/scripted_store.hpp"

namespace {

using customer::SessionStore;

// Each test works on items of its own service name, so that test processes running at once on the
// one keyring of the test session never meet.
std::string unique_service()
{
    return platform::random_name("com.orvane.hub.test-").value() + ".moonbase";
}

// Writes an item with the store's attributes directly through libsecret, into `collection`, as the
// writer `schema_name` (the hub's own schema, or another program's).
void put_raw(const char* schema_name, const std::string& service, const char* collection, const void* data, gsize size)
{
    const SecretSchema* schema = secret_schema_new(schema_name, SECRET_SCHEMA_DONT_MATCH_NAME, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                                   "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        schema,
        [&] {
            GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
            g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
            g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("hub-session"));
            return attributes;
        }(),
        collection, "raw", secret_value_new(static_cast<const gchar*>(data), static_cast<gssize>(size), "application/octet-stream"), nullptr,
        &error);
    secret_schema_unref(const_cast<SecretSchema*>(schema));
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_TRUE(stored);
}

TEST(SessionStore, SavesLoadsReplacesAndRemovesOneItem)
{
    SessionStore store(unique_service());
    SessionStore same(store.name());
    SessionStore other(unique_service());

    ASSERT_TRUE(store.load());
    EXPECT_FALSE(*store.load());
    ASSERT_TRUE(store.remove());

    ASSERT_TRUE(store.save("{\"first\":\"\xC3\xA9\"}"));
    ASSERT_TRUE(store.save("{\"second\":1}"));
    const auto loaded = same.load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_TRUE(**loaded == "{\"second\":1}");
    EXPECT_FALSE(*other.load());

    ASSERT_TRUE(same.remove());
    EXPECT_FALSE(*store.load());
    EXPECT_TRUE(store.remove());
}

TEST(SessionStore, AnAmbiguousOrNonTextItemIsAFailure)
{
    SessionStore store(unique_service());
    put_raw("com.orvane.hub.Session", store.name(), SECRET_COLLECTION_DEFAULT, "\xff\xfe", 2);
    EXPECT_FALSE(store.load().has_value());
    // Saving replaces it with text again.
    ASSERT_TRUE(store.save("text"));
    EXPECT_TRUE(store.load() && *store.load() == "text");

    // A second matching item, written by another program, makes the match ambiguous.
    put_raw("org.example.Other", store.name(), SECRET_COLLECTION_DEFAULT, "more", 4);
    EXPECT_FALSE(store.load().has_value());
    // Removing clears every matching item.
    ASSERT_TRUE(store.remove());
    EXPECT_TRUE(store.load() && !*store.load());
}

TEST(SessionStore, KeepsTheAccountsSessionAcrossAccounts)
{
    test_support::ScriptedStore server;
    server.answer("/api/customer/identity/sign-in",
                  { 200, test_support::ScriptedStore::identity_answer(test_support::ScriptedStore::access_token(customer::unix_now() + 3600), "r1",
                                                                      "c1", "ann@example.com", "Ann") });
    customer::StoreEndpoint endpoint;
    endpoint.origin = server.origin();
    endpoint.roots_pem = server.ca_pem();
    const std::string service = unique_service();

    ASSERT_TRUE(customer::CustomerAccount<SessionStore>(SessionStore(service), endpoint).sign_in("ann@example.com", "pw"));
    // A new account over a new store finds the session: it lives only in the keychain.
    customer::CustomerAccount<SessionStore> later(SessionStore(service), endpoint);
    const auto who = later.stored();
    ASSERT_TRUE(who);
    EXPECT_EQ(who->name, "Ann");
    EXPECT_TRUE(later.token(customer::Force::No).has_value());
    EXPECT_EQ(server.count("/api/customer/identity/refresh"), 0);

    EXPECT_FALSE(later.sign_out()); // the scripted store has no revoke answer
    EXPECT_FALSE(SessionStore(service).load().value());
}

TEST(SessionStore, WorksFromSeveralPoolThreadsAtOnce)
{
    // Commands run their blocking parts on several worker threads, each opening the item afresh.
    std::vector<std::future<bool>> workers;
    for (int w = 0; w < 4; ++w) {
        workers.push_back(std::async(std::launch::async, [w] {
            SessionStore store(unique_service());
            for (int round = 0; round < 5; ++round) {
                const std::string text = "worker " + std::to_string(w) + " round " + std::to_string(round);
                if (!store.save(text))
                    return false;
                const auto loaded = store.load();
                if (!loaded || !*loaded || **loaded != text)
                    return false;
            }
            return store.remove().has_value() && store.load().value() == std::nullopt;
        }));
    }
    for (auto& worker : workers)
        EXPECT_TRUE(worker.get());
}

} // namespace
