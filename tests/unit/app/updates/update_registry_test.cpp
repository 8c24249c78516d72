/*
 * Exercises UpdateRegistry, which hands out rising generation numbers and holds at most one saved
 * update with an id, and SharedRegistry, a lockable wrapper around it. Every save or clear carries
 * a generation taken from next_generation(). A save or clear whose generation is older than one
 * already applied changes nothing. An equal release keeps its id, while a new entry gets an id
 * built from the generation that stored it. The last test pins the exact JSON text of the update
 * types.
 */
#include "app/src/updates/update_registry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/src/updates/hub_update.hpp"

namespace orvane_hub::updates {
namespace {

// Payload type for the registry; only its three strings decide whether two saves are the same
// release.
struct Release {
    std::string version, url, signature;
};

// Comparator handed to save_preserving_id: all three fields must match, so a changed signature
// alone makes a different release.
bool same(const Release& a, const Release& b)
{
    return a.version == b.version && a.url == b.url && a.signature == b.signature;
}

TEST(UpdateRegistry, SameReleaseKeepsItsIdWhileTheGenerationMovesOn)
{
    UpdateRegistry<Release> registry;
    const Release first { "0.2.6", "https://u/a.tar.gz", "sig-a" };
    // Generation 1 stores the first entry, and its id carries that number.
    EXPECT_EQ(registry.save_preserving_id(registry.next_generation(), first, &same), "hub-update-1");
    // Generation 2 with an equal release returns the kept id "hub-update-1", not "hub-update-2",
    // yet generation() still reaches 2.
    EXPECT_EQ(registry.save_preserving_id(registry.next_generation(), first, &same), "hub-update-1");
    EXPECT_EQ(registry.generation(), 2u);

    // A new signature for the same version is another release.
    const Release resigned { "0.2.6", "https://u/a.tar.gz", "sig-b" };
    // Generation 3 brings a different signature, so the entry is replaced and takes id 3.
    EXPECT_EQ(registry.save_preserving_id(registry.next_generation(), resigned, &same), "hub-update-3");
    EXPECT_EQ(registry.entry()->update.signature, "sig-b");

    // After the entry was emptied, even the same release gets a new id.
    registry.clear(registry.next_generation());
    EXPECT_FALSE(registry.entry().has_value());
    // The clear at generation 4 removed the entry, so generation 5 has nothing to compare with and
    // its id becomes 5.
    EXPECT_EQ(registry.save_preserving_id(registry.next_generation(), resigned, &same), "hub-update-5");
}

TEST(UpdateRegistry, AnOvertakenCheckStoresAndClearsNothing)
{
    UpdateRegistry<Release> registry;
    // Both generations are drawn before either is used, as when two checks overlap; older is 1 and
    // newer is 2.
    const std::uint64_t older = registry.next_generation();
    const std::uint64_t newer = registry.next_generation();
    EXPECT_EQ(registry.save_preserving_id(newer, { "0.2.7", "u", "s" }, &same), "hub-update-2");
    // Generation 1 comes after 2 was applied, so the save returns nullopt and stores nothing.
    EXPECT_EQ(registry.save_preserving_id(older, { "0.2.6", "u", "s" }, &same), std::nullopt);
    registry.clear(older);
    ASSERT_TRUE(registry.entry().has_value());
    EXPECT_EQ(registry.entry()->update.version, "0.2.7");

    // take hands out the entry and leaves the registry empty.
    const auto taken = registry.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->id, "hub-update-2");
    EXPECT_FALSE(registry.entry().has_value());
}

TEST(SharedRegistry, UnusableAfterAHolderFailed)
{
    SharedRegistry<Release> shared;
    {
        auto held = shared.lock();
        ASSERT_TRUE(held.has_value());
        (*held)->next_generation();
    }
    EXPECT_TRUE(shared.lock().has_value()) << "a normal end leaves it usable";
    try {
        auto held = shared.lock();
        // The exception unwinds through the live holder; from then on lock() gives no value, so
        // the registry stays refused.
        throw std::runtime_error("failed while holding the registry");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(shared.lock().has_value());
}

TEST(UpdateJson, KeysInOrderAndNullsWhereNothingIs)
{
    // Keys come out in the order id, version, notes, and an absent optional is written as null
    // rather than left out.
    EXPECT_EQ((HubUpdate { "hub-update-1", "0.2.6", std::nullopt }).to_json().dump(),
              R"({"id":"hub-update-1","version":"0.2.6","notes":null})");
    EXPECT_EQ(Checked {}.to_json().dump(), R"({"candidate":null,"error":null})");
    // An error serializes as its code name plus a fixed message.
    EXPECT_EQ((Checked { std::nullopt, UpdateError::OPERATIONS_BUSY }).to_json().dump(),
              R"({"candidate":null,"error":{"code":"OPERATIONS_BUSY","message":"Finish the current plugin operation before updating the hub."}})");
    // The phase is written as a lowercase word and a missing total as null.
    EXPECT_EQ((Progress { Progress::Phase::Downloading, 10, std::nullopt }).to_json().dump(),
              R"({"phase":"downloading","downloaded_bytes":10,"total_bytes":null})");
}

} // namespace
} // namespace orvane_hub::updates
