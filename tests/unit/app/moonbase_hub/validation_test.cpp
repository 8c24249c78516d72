/*
 * Tests the input checks for store product ids and version strings, and offered_prerelease, which
 * decides from a store JSON answer whether a prerelease with a macOS download is on offer for a
 * given id and version.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/src/moonbase_hub/prerelease.hpp"
#include "app/src/moonbase_hub/validation.hpp"

using namespace orvane_hub::moonbase_hub;

TEST(ValidProductId, LowerCaseLettersDigitsAndDashNotLeading)
{
    struct Case { std::string id; bool valid; };
    // A valid id has 1 to 64 characters, all lower-case letters, digits or dashes, and does not
    // start with a dash. The last case is three bytes with a NUL in the middle, so the check must
    // look past the zero byte instead of seeing only "a".
    const Case cases[] = {
        { "velmora-tape", true },
        { "a", true },
        { "trailing-", true },
        { "0123", true },
        { std::string(64, 'a'), true },
        { std::string(65, 'a'), false },
        { "", false },
        { "-lead", false },
        { "Velmora", false },
        { "under_score", false },
        { "dot.dot", false },
        { "../x", false },
        { "a b", false },
        { std::string("a\0b", 3), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_product_id(c.id), c.valid) << c.id;
}

TEST(ValidVersion, ThreeUnsigned32BitPartsWithOptionalPlus)
{
    struct Case { std::string version; bool valid; };
    // Each of the three dot-separated parts is decimal digits that must fit in 32 bits, with at
    // most one plus in front. The whole string is capped at 32 bytes: 27 zeros plus "1.0.0" is
    // exactly 32 and passes, while 28 zeros fail even though the value is still 1.
    const Case cases[] = {
        { "1.2.3", true },
        { "+1.2.3", true },
        { "01.2.3", true },
        { "1.+2.+3", true },
        { "4294967295.0.0", true },
        { std::string(27, '0') + "1.0.0", true }, // 32 bytes, leading zeros
        { std::string(28, '0') + "1.0.0", false }, // 33 bytes
        { "4294967296.0.0", false },
        { "99999999999999999999.0.0", false },
        { "1.2", false },
        { "1.2.3.4", false },
        { "1.2.-3", false },
        { "1.2.3-beta", false },
        { "1..3", false },
        { "1.2.", false },
        { "+.2.3", false },
        { "++1.2.3", false },
        { "1.2.3 ", false },
        { "", false },
        { "a.b.c", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_version(c.version), c.valid) << c.version;
}

TEST(OfferedPrerelease, EveryConditionMustHold)
{
    // The baseline answer meets every condition, so each change below makes exactly one of them
    // fail on its own.
    const auto offered = R"({"id":"velmora","version":"1.3.0","prerelease":true,"downloadsAllowed":true,
        "downloads":[{"platform":"macos","name":"Velmora.pkg","path":"x"}]})"_json;
    EXPECT_TRUE(offered_prerelease(offered, "velmora", "1.3.0"));

    struct Case { const char* what; const char* key; nlohmann::json value; };
    // Values are checked by JSON type as well as by content: a number version, the string "true"
    // and the number 1 all fail. The version is compared as text, so "1.3.00" does not match
    // "1.3.0".
    const Case changes[] = {
        { "another id", "id", "velmora2" },
        { "another version", "version", "1.3.00" },
        { "version as a number", "version", 130 },
        { "not a prerelease", "prerelease", false },
        { "prerelease as text", "prerelease", "true" },
        { "downloads not allowed", "downloadsAllowed", false },
        { "downloads allowed as 1", "downloadsAllowed", 1 },
        { "no macOS download", "downloads", nlohmann::json::parse(R"([{"platform":"windows","name":"V.exe"}])") },
    };
    for (const auto& c : changes) {
        auto answer = offered;
        answer[c.key] = c.value;
        EXPECT_FALSE(offered_prerelease(answer, "velmora", "1.3.0")) << c.what;
    }
    // A non-object answer must simply give false.
    EXPECT_FALSE(offered_prerelease(nlohmann::json::array(), "velmora", "1.3.0"));
}
