#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "framework/core/paths.hpp"

namespace {

// Sets or clears HOME for one test and puts the old value back.
class HomeVariable {
public:
    explicit HomeVariable(const char* value)
    {
        if (const char* old = std::getenv("HOME"))
            m_old = old;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~HomeVariable()
    {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> m_old;
};

} // namespace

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
