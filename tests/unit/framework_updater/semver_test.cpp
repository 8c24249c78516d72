/*
 * Checks SemVer::parse and the order it gives. A list of versions must compare strictly ascending,
 * equality must ignore build metadata, and a set of malformed texts must be refused.
 */
#include "framework/updater/semver.hpp"

#include <gtest/gtest.h>

namespace framework::updater {
namespace {

TEST(SemVer, PrecedenceOrder)
{
    // Each version is lower than the next one.
    const char* ascending[] = { "0.2.5-alpha", "0.2.5-alpha.1", "0.2.5-alpha.beta", "0.2.5-beta.2", "0.2.5-beta.11",
                                "0.2.5-rc.1",  "0.2.5",         "0.2.6",            "0.2.10",       "0.10.0",
                                "1.0.0",       "18446744073709551615.0.0" };
    // Compares each adjacent pair, dereferencing every parse result. This needs every entry to
    // parse; the last entry is 2^64-1 in the major field.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(*SemVer::parse("0.2.6+build.7"), *SemVer::parse("0.2.6")) << "the build part takes no part in the order";
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion)
{
    // Refused texts include a leading space, a leading zero in a number, empty pre-release and
    // build parts, an empty dot-separated field, and 2^64, one past the largest major accepted
    // above.
    for (const char* text : { "", "0.2", "0.2.5.1", "01.2.3", "0.2.x", "0.2.5-", "0.2.5-a..b", "0.2.5-01", "0.2.5+",
                              " 0.2.5", "18446744073709551616.0.0" })
        EXPECT_FALSE(SemVer::parse(text).has_value()) << text;
}

} // namespace
} // namespace framework::updater
