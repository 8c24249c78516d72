/*
 * Checks platform::home_folder. A non-empty HOME is returned exactly as given, even when relative.
 * An empty or unset HOME falls back to the current user's home directory in the user database.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "platform/home_folder.hpp"
#include "tests/support/home_variable.hpp"

namespace fs = std::filesystem;
using test_support::HomeVariable;

TEST(HomeFolder, TakesHomeWhenSetAndNotEmptyElseTheUserDatabase)
{
    {
        HomeVariable home("/Users/somebody");
        EXPECT_EQ(platform::home_folder(), fs::path("/Users/somebody"));
    }
    {
        // A relative value is still the home folder; callers that need an absolute one refuse it.
        HomeVariable home("relative/home");
        EXPECT_EQ(platform::home_folder(), fs::path("relative/home"));
    }
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // nullptr stands for HOME unset and the empty string for set but empty. Both must give pw_dir
    // from getpwuid.
    for (const char* value : { "", static_cast<const char*>(nullptr) }) {
        HomeVariable home(value);
        EXPECT_EQ(platform::home_folder(), fs::path(entry->pw_dir)) << (value ? "empty" : "unset");
    }
}
