/*
 * Checks the platform::json_read helpers. Each returns a value only when the key exists with the
 * requested type, otherwise nullopt or nullptr, and they work on both json and ordered_json.
 */
#include <gtest/gtest.h>

#include "platform/json_read.hpp"

namespace jr = platform::json_read;
using nlohmann::json;

TEST(JsonRead, MissingOrOtherTypedKeysCountAsAbsent)
{
    const json doc = json::parse(R"({"s": "text", "n": 7, "neg": -1, "f": 1.5, "b": true,
                                     "o": {}, "a": [], "null": null})");
    EXPECT_EQ(jr::string(doc, "s"), "text");
    EXPECT_EQ(jr::string(doc, "n"), std::nullopt);
    EXPECT_EQ(jr::string(doc, "missing"), std::nullopt);
    EXPECT_EQ(jr::unsigned_integer(doc, "n"), 7u);
    // Neither a negative integer nor the float 1.5 is converted; both read as absent.
    EXPECT_EQ(jr::unsigned_integer(doc, "neg"), std::nullopt);
    EXPECT_EQ(jr::unsigned_integer(doc, "f"), std::nullopt);
    EXPECT_EQ(jr::unsigned_integer(doc, "s"), std::nullopt);
    EXPECT_EQ(jr::boolean(doc, "b"), true);
    EXPECT_EQ(jr::boolean(doc, "null"), std::nullopt);
    // object and array return pointers, so a key of another type gives nullptr rather than an
    // exception.
    EXPECT_NE(jr::object(doc, "o"), nullptr);
    EXPECT_EQ(jr::object(doc, "a"), nullptr);
    EXPECT_NE(jr::array(doc, "a"), nullptr);
    EXPECT_EQ(jr::array(doc, "o"), nullptr);

    // Reading from something that is not an object at all never throws.
    for (const json& other : { json(nullptr), json(3), json("x"), json::array({ 1 }) }) {
        EXPECT_EQ(jr::member(other, "s"), nullptr);
        EXPECT_EQ(jr::string(other, "s"), std::nullopt);
    }
}

TEST(JsonRead, WorksOnOrderedDocuments)
{
    // 2^64-1, the largest unsigned 64-bit value, must come back exactly from an ordered document.
    const auto doc = nlohmann::ordered_json::parse(R"({"size": 18446744073709551615})");
    EXPECT_EQ(jr::unsigned_integer(doc, "size"), 18446744073709551615u);
}
