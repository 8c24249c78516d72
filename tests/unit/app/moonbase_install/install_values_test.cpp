/*
 * Tests the helpers that read a store's download answer and report on an install. Field readers
 * tolerate wrong types and shapes, while address and size readers keep only values within strict
 * limits. Progress is written as JSON with fixed keys, and a download link request is built from a
 * given address. A cancel check counts only cancels that come after the install it belongs to
 * started.
 */
#include <gtest/gtest.h>

#include "app/src/moonbase_hub/install_command.hpp"
#include "app/src/moonbase_hub/package_download.hpp"
#include "app/src/moonbase_hub/store_values.hpp"

namespace {

namespace mb = orvane_hub::moonbase_hub;
using nlohmann::json;
using orvane_hub::HubError;

TEST(StoreValues, TextAndOptionalReadLeniently)
{
    struct Case {
        const char* value;
        std::string text;
        std::optional<std::string> optional;
    };
    // text gives an empty string unless the key holds a string, and optional also turns an empty
    // string into nullopt. A non-object value such as an array or a bare string reads as a missing
    // key.
    const Case cases[] = {
        { R"({"k":"v"})", "v", "v" },
        { R"({"k":""})", "", std::nullopt },
        { R"({"k":5})", "", std::nullopt },
        { R"({"k":null})", "", std::nullopt },
        { R"({"other":"v"})", "", std::nullopt },
        { R"(["k","v"])", "", std::nullopt },
        { R"("k")", "", std::nullopt },
    };
    for (const auto& c : cases) {
        const json value = json::parse(c.value);
        EXPECT_EQ(mb::text(value, "k"), c.text) << c.value;
        EXPECT_EQ(mb::optional(value, "k"), c.optional) << c.value;
    }
}

TEST(StoreValues, HttpsKeepsOnlyShortHttpsAddresses)
{
    const std::string base = "https://cdn.example/";
    struct Case {
        std::optional<std::string> candidate;
        bool kept;
    };
    const Case cases[] = {
        { base + "p.pkg", true },
        { base + std::string(2047 - base.size(), 'a'), true },
        { base + std::string(2048 - base.size(), 'a'), false },
        { "HTTPS://cdn.example/p.pkg", false },
        { "http://cdn.example/p.pkg", false },
        { " https://cdn.example/p.pkg", false },
        { "https:/cdn.example", false },
        { std::nullopt, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mb::https(c.candidate).has_value(), c.kept) << c.candidate.value_or("(none)").substr(0, 40);
}

TEST(StatedSize, OnlyAPositiveWholeNumberUpTo1GiBIsStated)
{
    struct Case {
        const char* entry;
        std::optional<std::uint64_t> size; // stated size when accepted
        bool refused;
    };
    // There are three outcomes. A positive integer up to 1 GiB (1073741824) becomes the stated
    // size. A larger integer, up to the largest 64-bit value, is refused with MOONBASE_INVALID.
    // Anything else is accepted with no stated size: zero, fractions, whole floats such as 1000.0
    // or 1e3, negatives, strings, null, a missing key, or a number beyond 64 bits, which nlohmann
    // stores as a float.
    const Case cases[] = {
        { R"({"size":1000})", 1000u, false },
        { R"({"size":1073741824})", 1073741824u, false },
        { R"({"size":1073741825})", std::nullopt, true },
        { R"({"size":18446744073709551615})", std::nullopt, true },
        { R"({"size":0})", std::nullopt, false },
        { R"({"size":12.5})", std::nullopt, false },
        { R"({"size":1000.0})", std::nullopt, false },
        { R"({"size":1e3})", std::nullopt, false },
        { R"({"size":-1})", std::nullopt, false },
        { R"({"size":"1000"})", std::nullopt, false },
        { R"({"size":null})", std::nullopt, false },
        { R"({"size":18446744073709551616})", std::nullopt, false },
        { R"({})", std::nullopt, false },
    };
    for (const auto& c : cases) {
        const auto stated = mb::stated_size(json::parse(c.entry));
        if (c.refused) {
            ASSERT_FALSE(stated) << c.entry;
            EXPECT_EQ(stated.error(), HubError::MOONBASE_INVALID);
        } else {
            ASSERT_TRUE(stated) << c.entry;
            EXPECT_EQ(*stated, c.size) << c.entry;
        }
    }
}

TEST(Progress, KeysInOrderAndANullTotal)
{
    // The expected text fixes the key order and shows that an unknown total is written as null
    // rather than left out.
    EXPECT_EQ((mb::Progress { "echo", "downloading", 12, std::nullopt }.to_json().dump()),
              R"({"product_id":"echo","phase":"downloading","downloaded_bytes":12,"total_bytes":null})");
    EXPECT_EQ((mb::Progress { "echo", "installing", 12, 12 }.to_json().dump()),
              R"({"product_id":"echo","phase":"installing","downloaded_bytes":12,"total_bytes":12})");
}

TEST(LinkRequest, RedirectFalseJoinsTheQuery)
{
    // redirect=false is joined with "?" when the address has no query, and with "&" after an
    // existing one.
    EXPECT_EQ(mb::link_request_address("https://s/api/customer/inventory/products/p/download/1"),
              "https://s/api/customer/inventory/products/p/download/1?redirect=false");
    EXPECT_EQ(mb::link_request_address("https://s/api/customer/inventory/products/p/download/1?version=1.0.0"),
              "https://s/api/customer/inventory/products/p/download/1?version=1.0.0&redirect=false");
}

TEST(CancelValue, OnlyALaterIncrementCancels)
{
    mb::MoonbaseState state;
    // This cancel comes before start_install, so it must not count against the install started
    // next.
    state.cancel(); // sent while no install runs
    const auto own = state.start_install();
    // cancelled returns a callable that compares the state's current cancel count with the value
    // captured by start_install, and it is re-evaluated on each call.
    const auto cancelled = mb::cancelled(state, own);
    EXPECT_FALSE(cancelled());
    state.cancel();
    EXPECT_TRUE(cancelled());
    state.cancel();
    // Further cancels keep it true instead of toggling it.
    EXPECT_TRUE(cancelled());
}

} // namespace
