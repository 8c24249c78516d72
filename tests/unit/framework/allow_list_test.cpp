/*
 * Tests AllowList, built from grants that each name a command, a window-label pattern and a
 * content origin, and glob_match, which the pattern cases use. check returns a value when a grant
 * covers the call, and otherwise an error naming what failed.
 */
#include <gtest/gtest.h>

#include "framework/core/allow_list.hpp"

using framework::AllowList;
using framework::ContentOrigin;
using framework::Grant;

namespace {

constexpr Grant grants[] = {
    { "get_platform", "main", ContentOrigin::Local },
    { "event:listen", "main", ContentOrigin::Local },
    { "event:listen", "tool-*", ContentOrigin::Local },
    { "status", "*", ContentOrigin::Remote },
};

} // namespace

TEST(AllowList, ChecksCommandWindowAndContent)
{
    const AllowList list(grants);
    struct Case {
        std::string_view command, window;
        ContentOrigin origin;
        bool allowed;
        std::string_view refusal;
    };
    // The refusal text shows the first check that failed: an unknown or differently cased command,
    // a known command on a window no pattern matches, or a matching window with remote content.
    // "main2" shows that a pattern must match the whole label.
    const Case cases[] = {
        { "get_platform", "main", ContentOrigin::Local, true, "" },
        { "get_platform", "main", ContentOrigin::Remote, false, "Command get_platform not allowed from remote content" },
        { "get_platform", "other", ContentOrigin::Local, false, "Command get_platform not allowed on window other" },
        { "get_platform", "main2", ContentOrigin::Local, false, "Command get_platform not allowed on window main2" },
        { "Get_platform", "main", ContentOrigin::Local, false, "Command Get_platform not allowed" },
        { "window:hide", "main", ContentOrigin::Local, false, "Command window:hide not allowed" },
        { "event:listen", "tool-7", ContentOrigin::Local, true, "" },
        { "event:listen", "tool", ContentOrigin::Local, false, "Command event:listen not allowed on window tool" },
        { "status", "anything", ContentOrigin::Remote, true, "" },
    };
    for (const Case& c : cases) {
        auto result = list.check(c.command, c.window, c.origin);
        EXPECT_EQ(result.has_value(), c.allowed) << c.command << " " << c.window;
        if (!c.allowed && !result) {
            EXPECT_EQ(result.error(), c.refusal);
        }
    }
    // Four grants, but event:listen appears twice, so only 3 distinct commands.
    EXPECT_EQ(list.command_count(), 3u);
}

TEST(AllowList, GlobPatterns)
{
    struct Case {
        std::string_view pattern, text;
        bool match;
    };
    // '?' matches exactly one character and '*' any run, the empty one included; an empty pattern
    // matches only empty text.
    const Case cases[] = {
        { "main", "main", true },      { "main", "mainx", false },   { "ma?n", "main", true },
        { "*", "", true },             { "*-x", "a-b-x", true },     { "*-x", "a-b-y", false },
        { "a*b*c", "aXbYc", true },    { "a*b*c", "aXbY", false },   { "", "", true },
        { "", "a", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(framework::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}
