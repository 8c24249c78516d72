/*
 * Checks platform::json_strict. parse keeps repeated keys, in order, at every nesting level, and
 * accepts exactly one JSON value with only whitespace around it. only_member yields a member only
 * when its key occurs exactly once in an object.
 */
#include <gtest/gtest.h>

#include "platform/json_strict.hpp"

namespace js = platform::json_strict;

TEST(JsonStrict, KeepsEveryOccurrenceOfAKeyAtEveryDepth)
{
    const auto doc = js::parse(R"( {"a":1,"b":{"c":[{"d":1,"d":2}],"c":null},"a":[true]} )");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->size(), 3u);
    // The dump reproduces every duplicate in its place, so none was merged or dropped.
    EXPECT_EQ(doc->dump(), R"({"a":1,"b":{"c":[{"d":1,"d":2}],"c":null},"a":[true]})");
    EXPECT_EQ((*doc)["a"], 1); // lookups see the first occurrence
    // "a" occurs twice at the top level and "c" twice inside "b", so neither is an only member,
    // while "b" occurs once.
    EXPECT_FALSE(js::only_member(*doc, "a"));
    EXPECT_FALSE(js::only_member((*doc)["b"], "c"));
    EXPECT_FALSE(js::only_member(*doc, "missing"));
    const auto b = js::only_member(*doc, "b");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ((**b)["c"].size(), 1u);
    EXPECT_FALSE(js::only_member((*doc)["a"], "x")); // not an object
}

TEST(JsonStrict, AcceptsExactlyOneValue)
{
    for (const char* good : { "0", " \n[1, 2.5, -3, \"x\", null, false, {}] \t", "\"\\u00e9\"" })
        EXPECT_TRUE(js::parse(good).has_value()) << good;
    // Refused inputs are empty input, two values, a trailing comma, a key without a value,
    // trailing text, a string holding a byte that is not valid UTF-8, a comment, and an unclosed
    // array.
    for (const char* bad : { "", " ", "{} {}", "[1,]", "{\"a\"}", "[1] x", "\"\xff\"", "// c\n1", "[" })
        EXPECT_FALSE(js::parse(bad).has_value()) << bad;
}
