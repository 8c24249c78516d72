/*
 * Checks that the tools under standin_tool_root(), reached through MacChecks, judge bundles and
 * packages the way the install engine depends on. The first test changes a freshly made sealed
 * bundle in one way per case and expects the signature check to pass only where the seal still
 * holds. The second test builds a package, verifies it and expands it into the layout the engine
 * walks, including the refusals for a folder that already exists and for a file that is not a
 * package.
 */
#include <gtest/gtest.h>

#include "tests/integration/install/install_fixture.hpp"
#include "tests/support/mac_standins.hpp"

using namespace install_test;
using test_support::BundleFixture;

// The stand-ins answer the checks as the real tools would for the cases the engine meets.
TEST(StandIns, CodesignRefusesEveryChangeToASealedBundle)
{
    test_support::TempDir dir;
    const MacChecks checks(test_support::standin_tool_root());
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        bool ok;
    };
    // Each case changes its own fresh bundle, and `ok` is whether the signature check must still
    // pass. A link to "MacOS/Echo" made from Contents stays inside the bundle and passes.
    // "../../.." from Contents leads out of the bundle and fails, and so does an absolute target.
    const Case cases[] {
        { "untouched", [](const fs::path&) {}, true },
        { "a byte changed", [](const fs::path& b) { test_support::write_file(b / "Contents/MacOS/Echo", "x"); }, false },
        { "a file added", [](const fs::path& b) { test_support::write_file(b / "Contents/Resources/extra", "x"); }, false },
        { "a file removed", [](const fs::path& b) { fs::remove(b / "Contents/Info.plist"); }, false },
        { "no seal", [](const fs::path& b) { fs::remove(b / "Contents/_CodeSignature/CodeResources"); }, false },
        { "a link inside", [](const fs::path& b) { fs::create_symlink("MacOS/Echo", b / "Contents/Current"); }, true },
        { "a link leading out", [](const fs::path& b) { fs::create_symlink("../../..", b / "Contents/Out"); }, false },
        { "an absolute link", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "Contents/Abs"); }, false },
    };
    for (const auto& c : cases) {
        // Every case gets a folder named after itself, so no change made by one case is seen by
        // another.
        const auto bundle = test_support::make_bundle(dir / c.name, { "Echo.vst3" });
        c.change(bundle);
        EXPECT_EQ(checks.signature(bundle).has_value(), c.ok) << c.name;
    }
    // This bundle is made with a different third field. The signature check refuses it, but its
    // version is still read as "1.0.0", so reading the version does not depend on the signature
    // passing.
    const auto other_team = test_support::make_bundle(dir / "other", { "Echo.vst3", "1.0.0", "ZZZZZZZZZZ" });
    EXPECT_FALSE(checks.signature(other_team));
    EXPECT_EQ(checks.version(other_team), "1.0.0");
}

TEST(StandIns, PackagesExpandIntoTheRealLayout)
{
    InstallFixture fx;
    const auto pkg = fx.package("echo.pkg", { { "Echo.vst3", "1.0.0" } });
    const MacChecks checks(test_support::standin_tool_root());
    ASSERT_TRUE(checks.package(pkg));
    // The expansion target does not exist yet. The second expand further down reuses the same path
    // and shows that the tool refuses a folder that is already there.
    ASSERT_TRUE(checks.expand(pkg, fx.scratch("expanded")));
    EXPECT_TRUE(fs::is_regular_file(fx.scratch("expanded/Distribution")));
    const auto bundle = fx.scratch("expanded/plugins.pkg/Payload/Library/Audio/Plug-Ins/VST3/Echo.vst3");
    EXPECT_TRUE(checks.signature(bundle));
    EXPECT_EQ(checks.version(bundle), "1.0.0");
    // The tool creates the folder itself and refuses one that exists.
    EXPECT_EQ(checks.expand(pkg, fx.scratch("expanded")), std::unexpected(HubError::INSTALL_PACKAGE));
    test_support::write_file(fx.scratch("not.pkg"), "not a package");
    EXPECT_EQ(checks.expand(fx.scratch("not.pkg"), fx.scratch("x")), std::unexpected(HubError::INSTALL_PACKAGE));
    // The same non-package file gets different errors from the two checks: expand answers
    // INSTALL_PACKAGE, while the package verification answers INSTALL_SIGNATURE.
    EXPECT_EQ(checks.package(fx.scratch("not.pkg")), std::unexpected(HubError::INSTALL_SIGNATURE));
}
