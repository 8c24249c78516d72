/*
 * Tests how paths_for turns a home folder and a data folder into the install folders, how
 * InstallPaths::ensure_set later creates the Components folder, and how moonbase::destination_for
 * picks a folder by plugin format. paths_for checks the request and the folders on disk, creates
 * the VST3, receipts and backups chains with mode 0700, and returns the five paths or a HubError.
 * ensure_set is called afterwards on those paths and checks folders again before it creates
 * Components. The refusal cases check the error code, and also that nothing was created, followed
 * through a link or made at a link's target.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <unistd.h>

#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/moonbase/destination.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/app/downloads/folder_fixtures.hpp"

namespace fs = std::filesystem;
using namespace orvane_hub::downloads::install;
using namespace folder_fixtures;
using orvane_hub::HubError;
using test_support::TempDir;

namespace {

// Expected results: storage where the request names no usable home or data folder, unsafe where a
// folder on disk fails the owner, mode, ACL or type checks.
const std::unexpected<HubError> storage { HubError::INSTALL_STORAGE };
const std::unexpected<HubError> unsafe { HubError::INSTALL_UNSAFE_PATH };

// The one placement paths_for accepts for the data folder, home/Library/Application
// Support/<name>; the refusal cases below move it elsewhere.
fs::path data_folder(const fs::path& home)
{
    return home / "Library/Application Support/com.orvane.hub";
}

} // namespace

TEST(PathsFor, BuildsTheFiveFoldersAndSecuresAllButComponents)
{
    TempDir home;
    const auto paths = paths_for(home.path(), data_folder(home.path()));
    ASSERT_TRUE(paths.has_value()) << paths.error();
    EXPECT_EQ(paths->home_dir, home.path());
    EXPECT_EQ(paths->vst3_dir, home / "Library/Audio/Plug-Ins/VST3");
    EXPECT_EQ(paths->components_dir, home / "Library/Audio/Plug-Ins/Components");
    EXPECT_EQ(paths->receipts_dir, data_folder(home.path()) / "plugin-installations");
    EXPECT_EQ(paths->backups_dir, data_folder(home.path()) / "plugin-install-backups");

    // Every level paths_for had to create ends at 0700, including intermediate levels such as
    // Library and Application Support.
    for (const char* created : { "Library", "Library/Audio", "Library/Audio/Plug-Ins", "Library/Audio/Plug-Ins/VST3",
                                 "Library/Application Support", "Library/Application Support/com.orvane.hub",
                                 "Library/Application Support/com.orvane.hub/plugin-installations",
                                 "Library/Application Support/com.orvane.hub/plugin-install-backups" })
        EXPECT_EQ(mode_of(home / created), 0700u) << created;
    // paths_for only names Components; the folder appears on disk after ensure_set succeeds.
    EXPECT_FALSE(fs::exists(paths->components_dir)) << "only an install creates the Components folder";

    ASSERT_TRUE(paths->ensure_set());
    EXPECT_EQ(mode_of(paths->components_dir), 0700u);
    // A second request over the folders now on disk passes unchanged.
    EXPECT_EQ(paths_for(home.path(), data_folder(home.path())), paths);
}

TEST(PathsFor, RefusesAnUnresolvedOrMisplacedHomeOrDataFolder)
{
    TempDir home;
    TempDir other;
    // The optional fields let a case pass an unresolved home or data folder as nullopt.
    struct Case { const char* what; std::optional<fs::path> home; std::optional<fs::path> data; };
    // The "Supportx" case shows placement is compared by whole path components, so a plain
    // string-prefix test would wrongly accept it.
    const Case cases[] = {
        { "no home", std::nullopt, data_folder(home.path()) },
        { "no data folder", home.path(), std::nullopt },
        { "relative home", "relative/home", "relative/home/Library/Application Support/com.orvane.hub" },
        { "data folder under another home", home.path(), data_folder(other.path()) },
        { "data folder beside Application Support", home.path(), home / "Library/Caches/com.orvane.hub" },
        { "a character prefix is no component prefix", home.path(), home / "Library/Application Supportx/hub" },
        { "data folder in the home itself", home.path(), home.path() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths_for(c.home, c.data), storage) << c.what;
    // Every refusal in this table comes before any folder is made, so the home is still empty
    // after all seven cases.
    EXPECT_TRUE(fs::is_empty(home.path())) << "a refused request creates nothing";
}

TEST(PathsFor, AnUnsafeHomeFailsEveryRequest)
{
    // Each case spoils a fresh home; the scratch folder beside it holds link targets that lie
    // outside the home.
    struct Case { const char* what; void (*spoil)(const fs::path& home, const fs::path& scratch); };
    const Case cases[] = {
        { "group-writable", [](const fs::path& h, const fs::path&) { set_mode(h, 0770); } },
        { "other-writable", [](const fs::path& h, const fs::path&) { set_mode(h, 0757); } },
        { "owned by another user", [](const fs::path& h, const fs::path&) { give_away(h); } },
        { "an ACL allow entry", [](const fs::path& h, const fs::path&) { setfacl("-m u:65534:rx", h); } },
        { "a symbolic link", [](const fs::path& h, const fs::path& s) {
              // The link target is a private 0700 folder, so only the fact that the home is a link
              // is wrong.
              make_folders(s / "real", 0700);
              fs::remove(h);
              fs::create_directory_symlink(s / "real", h);
          } },
        { "a link at Library/Audio/Plug-Ins", [](const fs::path& h, const fs::path& s) {
              // Plug-Ins points at scratch/real; if the walk followed it, VST3 would appear inside
              // real, which the check after the call rules out.
              make_folders(s / "real", 0700);
              make_folders(h / "Library/Audio", 0700);
              fs::create_directory_symlink(s / "real", h / "Library/Audio/Plug-Ins");
          } },
        { "a dangling link at Library/Audio/Plug-Ins", [](const fs::path& h, const fs::path& s) {
              // The dangling link's target is scratch/missing; if the walk created through it,
              // that folder would exist afterwards.
              make_folders(h / "Library/Audio", 0700);
              fs::create_directory_symlink(s / "missing", h / "Library/Audio/Plug-Ins");
          } },
        { "a file at Library", [](const fs::path& h, const fs::path&) { test_support::write_file(h / "Library", ""); } },
    };
    for (const auto& c : cases) {
        TempDir scratch;
        const fs::path home = scratch / "home";
        // A 0755 home is open, so the levels below it get the full mode and ACL checks instead of
        // the owner-and-type checks used below a private folder.
        make_folders(home, 0755);
        c.spoil(home, scratch.path());
        EXPECT_EQ(paths_for(home, data_folder(home)), unsafe) << c.what;
        EXPECT_FALSE(fs::exists(scratch / "real/VST3")) << c.what << ": walked through a link";
        EXPECT_FALSE(fs::exists(scratch / "missing")) << c.what << ": created a link's target";
    }
}

TEST(PathsFor, APrivateLibraryShieldsTheFoldersBelowIt)
{
    TempDir scratch;
    const fs::path home = scratch / "home";
    make_folders(home / "Library/Audio");
    // The home is open (group search) but Library is private, so the group-writable Audio below it
    // is not looked at and the request passes.
    set_mode(home, 0750);
    set_mode(home / "Library", 0700);
    set_mode(home / "Library/Audio", 0770);
    EXPECT_TRUE(paths_for(home, data_folder(home)).has_value());
}

TEST(EnsureSet, StopsAtTheFirstUnsafeFolderInItsOrder)
{
    TempDir home;
    auto paths = paths_for(home.path(), data_folder(home.path()));
    ASSERT_TRUE(paths.has_value());
    // Made unsafe after paths_for: receipts comes before Components, which is then not created.
    give_away(paths->receipts_dir);
    EXPECT_EQ(paths->ensure_set(), unsafe);
    EXPECT_FALSE(fs::exists(paths->components_dir));
}

TEST(DestinationFor, OnlyExactlyAuGoesToComponents)
{
    // Fields in order: home_dir, vst3_dir, components_dir, receipts_dir, backups_dir.
    const InstallPaths paths { "/h", "/h/VST3", "/h/Components", "/d/r", "/d/b" };
    struct Case { const char* format; const char* folder; };
    // The match is exact and case-sensitive: "AU", "au " and the empty format all fall back to
    // VST3.
    const Case cases[] = { { "au", "/h/Components" }, { "AU", "/h/VST3" }, { "vst3", "/h/VST3" },
                           { "", "/h/VST3" }, { "au ", "/h/VST3" } };
    for (const auto& c : cases) {
        EXPECT_EQ(moonbase::destination_for(paths, c.format), fs::path(c.folder)) << c.format;
        // Comparing addresses shows destination_for returns a reference to a member of `paths`,
        // not a copy.
        EXPECT_EQ(&moonbase::destination_for(paths, c.format),
                  c.folder == std::string_view("/h/Components") ? &paths.components_dir : &paths.vst3_dir);
    }
}
