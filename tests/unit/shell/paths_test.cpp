/*
 * Checks that the install paths for an application are built from HOME. Receipts and backups go
 * under Library/Application Support/<app identifier>. After the call the VST3 folder exists and
 * the components folder does not.
 */
#include <gtest/gtest.h>

#include "app/src/downloads/install/install_paths.hpp"
#include "framework/core/app_handle.hpp"
#include "tests/support/home_variable.hpp"
#include "tests/support/temp_dir.hpp"

TEST(PathsForTheApplication, HomeAndDataFolderComeFromTheFrameworkResolver)
{
    test_support::TempDir home;
    // HOME points at the empty temporary folder, so every expected path can be built from it.
    test_support::HomeVariable variable(home.path().c_str());
    const framework::AppHandle app({ "Orvane Hub", "0.2.5", "com.orvane.hub" }, nullptr, 1, 1);
    auto paths = orvane_hub::downloads::install::paths_for(app);
    ASSERT_TRUE(paths.has_value()) << paths.error();
    const auto data = home.path() / "Library/Application Support/com.orvane.hub";
    EXPECT_EQ(paths->home_dir, home.path());
    EXPECT_EQ(paths->receipts_dir, data / "plugin-installations");
    EXPECT_EQ(paths->backups_dir, data / "plugin-install-backups");
    EXPECT_TRUE(std::filesystem::is_directory(paths->vst3_dir));
    EXPECT_FALSE(std::filesystem::exists(paths->components_dir));
}
