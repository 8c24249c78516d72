/*
 * Checks that PathResolver takes the home folder from the HOME variable, here set through
 * HomeVariable, and falls back to the user database's entry for the current user when that is
 * empty or missing. App-local data goes under Library/Application Support of the home folder, or
 * of an explicit base folder given as the second argument.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "framework/core/paths.hpp"
#include "tests/support/home_variable.hpp"

using test_support::HomeVariable;

TEST(PathResolver, DataFolderIsUnderApplicationSupportOfHome)
{
    HomeVariable home("/home/someone");
    const framework::PathResolver paths("com.example.app");
    EXPECT_EQ(paths.home_dir().value(), "/home/someone");
    EXPECT_EQ(paths.app_local_data_dir().value(), "/home/someone/Library/Application Support/com.example.app");
}

TEST(PathResolver, EmptyOrMissingHomeFallsBackToTheUserDatabase)
{
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    for (const char* value : { "", static_cast<const char*>(nullptr) }) {
        HomeVariable home(value);
        EXPECT_EQ(framework::PathResolver("x").home_dir().value(), entry->pw_dir);
    }
    EXPECT_EQ(framework::PathResolver("id", "/fixed").app_local_data_dir().value(),
              "/fixed/Library/Application Support/id");
}
