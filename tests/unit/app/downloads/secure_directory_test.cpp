/*
 * Tests secure_directory::check, which rates one folder as private, open or refused,
 * path_permissions::has_allow_entry, and the secure_directory walk from a root to a target. The
 * walk checks each level, passes down whether the level above is private, and creates missing
 * levels with mode 0700 through a MakeFolder callback that returns an errno value; EEXIST makes it
 * check what is there. The cases pin down the rules: group or other write, another owner, a named
 * ACL entry or a non-folder refuses; group or other search makes a folder open; below a private
 * folder only type and owner count. The outcome helpers flatten each result into one string so
 * table rows compare directly.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "app/src/downloads/install/path_permissions.hpp"
#include "app/src/downloads/install/secure_directory.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/app/downloads/folder_fixtures.hpp"

namespace fs = std::filesystem;
using namespace orvane_hub::downloads::install;
using namespace folder_fixtures;
using orvane_hub::HubError;
using test_support::TempDir;

namespace {

// The outcome of a call as one comparable value: the private flag, or the error code.
std::string outcome(const std::expected<bool, HubError>& r)
{
    // Maps true to "private", false to "open", and an error to its code string, such as
    // "INSTALL_UNSAFE_PATH".
    return r ? (*r ? "private" : "open") : std::string(r.error().code());
}

std::string outcome(const std::expected<void, HubError>& r)
{
    return r ? "ok" : std::string(r.error().code());
}

} // namespace

TEST(SecureDirectoryCheck, ModeOwnerAndAclDecidePrivacyOrRefusal)
{
    struct Case {
        const char* what;
        mode_t mode;
        ParentPrivate parent;
        const char* acl;  // setfacl arguments, or none
        bool other_owner;
        const char* result;
    };
    // Search (x) for group or other is what opens a folder; read alone (0744) keeps it private,
    // while any write bit refuses it even without search (0720).
    const Case cases[] = {
        { "private", 0700, ParentPrivate::No, nullptr, false, "private" },
        { "group search opens it", 0750, ParentPrivate::No, nullptr, false, "open" },
        { "other search opens it", 0701, ParentPrivate::No, nullptr, false, "open" },
        { "read without search stays private", 0744, ParentPrivate::No, nullptr, false, "private" },
        { "group write", 0770, ParentPrivate::No, nullptr, false, "INSTALL_UNSAFE_PATH" },
        { "other write", 0702, ParentPrivate::No, nullptr, false, "INSTALL_UNSAFE_PATH" },
        { "group write only", 0720, ParentPrivate::No, nullptr, false, "INSTALL_UNSAFE_PATH" },
        { "below a private folder the mode is not looked at", 0777, ParentPrivate::Yes, nullptr, false, "private" },
        { "a named user entry", 0700, ParentPrivate::No, "-m u:65534:rx", false, "INSTALL_UNSAFE_PATH" },
        { "a named group entry without rights", 0700, ParentPrivate::No, "-m g:65534:---", false, "INSTALL_UNSAFE_PATH" },
        { "nor the ACL", 0700, ParentPrivate::Yes, "-m u:65534:rwx", false, "private" },
        { "a default entry only governs new children", 0700, ParentPrivate::No, "-d -m u:65534:rx", false, "private" },
        { "mode-only entries", 0700, ParentPrivate::No, "-m o::---", false, "private" },
        { "another owner", 0700, ParentPrivate::No, nullptr, true, "INSTALL_UNSAFE_PATH" },
        { "another owner below a private folder", 0700, ParentPrivate::Yes, nullptr, true, "INSTALL_UNSAFE_PATH" },
    };
    // A fresh folder per case keeps one case's ACL or owner from leaking into the next.
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path folder = dir / "folder";
        fs::create_directory(folder);
        set_mode(folder, c.mode);
        if (c.acl)
            setfacl(c.acl, folder);
        if (c.other_owner)
            give_away(folder);
        EXPECT_EQ(outcome(secure_directory::check(folder, c.parent)), c.result) << c.what;
    }
}

TEST(SecureDirectoryCheck, OnlyARealFolderPasses)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    test_support::write_file(dir / "file", "x");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    fs::create_directory_symlink(dir / "missing", dir / "dangling");
    // Each result is the same with a private or an open parent: the type check applies either way.
    for (auto parent : { ParentPrivate::No, ParentPrivate::Yes }) {
        EXPECT_EQ(outcome(secure_directory::check(dir / "file", parent)), "INSTALL_UNSAFE_PATH");
        EXPECT_EQ(outcome(secure_directory::check(dir / "link", parent)), "INSTALL_UNSAFE_PATH");
        EXPECT_EQ(outcome(secure_directory::check(dir / "dangling", parent)), "INSTALL_UNSAFE_PATH");
        // A missing folder is a storage error, while a dangling link is unsafe because something
        // wrong is present.
        EXPECT_EQ(outcome(secure_directory::check(dir / "missing", parent)), "INSTALL_STORAGE");
        EXPECT_EQ(outcome(secure_directory::check(dir / std::string("folder\0x", 8), parent)), "INSTALL_STORAGE");
    }
}

TEST(HasAllowEntry, OpensOnlyARealFolder)
{
    TempDir dir;
    fs::create_directory(dir / "plain");
    fs::create_directory(dir / "shared");
    setfacl("-m u:65534:rx", dir / "shared");
    test_support::write_file(dir / "file", "x");
    fs::create_directory_symlink(dir / "shared", dir / "link");

    // Returns an expected<bool>; unlike check, it reports a missing path as INSTALL_UNSAFE_PATH
    // rather than INSTALL_STORAGE.
    EXPECT_EQ(path_permissions::has_allow_entry(dir / "plain"), false);
    EXPECT_EQ(path_permissions::has_allow_entry(dir / "shared"), true);
    for (const char* refused : { "file", "link", "missing" })
        EXPECT_EQ(path_permissions::has_allow_entry(dir / refused), std::unexpected(HubError::INSTALL_UNSAFE_PATH))
            << refused;
}

TEST(SecureDirectory, CreatesMissingFoldersPrivatelyAndAcceptsWhatIsThere)
{
    TempDir home;
    // Library already exists at 0755; the check after the walk shows existing folders keep their
    // mode.
    make_folders(home / "Library", 0755);
    ASSERT_EQ(outcome(secure_directory(home.path(), home / "Library/Audio/Plug-Ins/VST3")), "ok");
    for (const char* created : { "Library/Audio", "Library/Audio/Plug-Ins", "Library/Audio/Plug-Ins/VST3" })
        EXPECT_EQ(mode_of(home / created), 0700u) << created;
    EXPECT_EQ(mode_of(home / "Library"), 0755u);
    // A second walk over existing folders changes nothing and passes.
    EXPECT_EQ(outcome(secure_directory(home.path(), home / "Library/Audio/Plug-Ins/VST3/")), "ok");
    // The root alone is only checked.
    EXPECT_EQ(outcome(secure_directory(home.path(), home.path())), "ok");
}

TEST(SecureDirectory, RefusesATargetOutsideTheRootOrAStepUp)
{
    struct Case { const char* what; fs::path dir; const char* result; };
    TempDir home;
    const Case cases[] = {
        { "a sibling", home.path().parent_path() / "elsewhere", "INSTALL_UNSAFE_PATH" },
        { "the parent", home.path().parent_path(), "INSTALL_UNSAFE_PATH" },
        { "a character prefix is no component prefix", home.path().string() + "x/y", "INSTALL_UNSAFE_PATH" },
        { "a step up inside", home / "a/../b", "INSTALL_UNSAFE_PATH" },
        { "a relative target", "Library", "INSTALL_UNSAFE_PATH" },
        { "a NUL byte in a component", home / std::string("a\0b", 3), "INSTALL_STORAGE" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(secure_directory(home.path(), c.dir)), c.result) << c.what;
    // The NUL case created nothing under the part before the NUL.
    EXPECT_FALSE(fs::exists(home / "a/b"));
    // The step-up case made nothing either.
    EXPECT_FALSE(fs::exists(home / "b"));
}

TEST(SecureDirectory, RefusesALinkAtEveryLevelOfTheWalk)
{
    // The empty level stands for the home itself.
    const std::vector<fs::path> levels { "", "Library", "Library/Audio", "Library/Audio/Plug-Ins",
                                         "Library/Audio/Plug-Ins/VST3" };
    // Both home modes are tried, since below a private home mode checks are skipped, yet a link
    // must still be refused.
    for (mode_t home_mode : { 0700, 0755 }) {
        for (const auto& level : levels) {
            for (bool dangling : { false, true }) {
                TempDir scratch;
                const fs::path home = scratch / "home";
                make_folders(home, home_mode);
                make_folders(scratch / "real", 0700);
                // Every level above the link is a real folder; the link stands in for `level`.
                if (!level.empty()) {
                    // make_folders sets the mode only on the last folder, so this gives the link a
                    // private parent at that level.
                    make_folders((home / level).parent_path(), 0700);
                } else {
                    fs::remove(home);
                }
                const fs::path at = level.empty() ? home : home / level;
                // The real target is private 0700, so the walk refuses the link itself; the
                // dangling case also shows nothing is created through it.
                fs::create_directory_symlink(dangling ? scratch / "missing" : scratch / "real", at);
                EXPECT_EQ(outcome(secure_directory(home, home / "Library/Audio/Plug-Ins/VST3")), "INSTALL_UNSAFE_PATH")
                    << "level '" << level.string() << "' home " << std::oct << home_mode << (dangling ? " dangling" : "");
                EXPECT_FALSE(fs::exists(scratch / "missing")) << "the walk created a folder through a link";
            }
        }
    }
}

TEST(SecureDirectory, BelowAPrivateFolderOnlyOwnerAndTypeCount)
{
    struct Case { const char* what; mode_t home; mode_t library; mode_t audio; bool audio_other_owner; const char* result; };
    const Case cases[] = {
        { "private Library shields a group-writable Audio", 0750, 0700, 0770, false, "ok" },
        { "private home shields everything below", 0700, 0777, 0777, false, "ok" },
        { "an open chain refuses a group-writable Audio", 0755, 0755, 0775, false, "INSTALL_UNSAFE_PATH" },
        { "an open Library below a private home passes", 0700, 0755, 0755, false, "ok" },
        { "another owner is refused even below a private folder", 0700, 0700, 0700, true, "INSTALL_UNSAFE_PATH" },
        { "a group-writable home fails at the root", 0770, 0700, 0700, false, "INSTALL_UNSAFE_PATH" },
    };
    for (const auto& c : cases) {
        TempDir scratch;
        const fs::path home = scratch / "home";
        // Each level's mode is set separately, since make_folders sets only the last one; Plug-Ins
        // is left for the walk to create.
        make_folders(home / "Library/Audio");
        // Rows show that a private folder anywhere above shields the levels under it, while the
        // root's own mode is still checked.
        set_mode(home, c.home);
        set_mode(home / "Library", c.library);
        set_mode(home / "Library/Audio", c.audio);
        if (c.audio_other_owner)
            give_away(home / "Library/Audio");
        EXPECT_EQ(outcome(secure_directory(home, home / "Library/Audio/Plug-Ins")), c.result) << c.what;
    }
}

TEST(SecureDirectory, AnAclAllowEntryAnywhereInAnOpenChainIsRefused)
{
    for (const char* level : { "", "Library", "Library/Audio" }) {
        TempDir scratch;
        const fs::path home = scratch / "home";
        // The home and Library modes are set again because make_folders gives 0755 only to Audio.
        make_folders(home / "Library/Audio", 0755);
        set_mode(home, 0755);
        set_mode(home / "Library", 0755);
        // With the empty level this lands on the home itself.
        setfacl("-m u:65534:rx", home / level);
        EXPECT_EQ(outcome(secure_directory(home, home / "Library/Audio/Plug-Ins")), "INSTALL_UNSAFE_PATH")
            << "level '" << level << "'";
    }
}

TEST(SecureDirectory, AFolderMadeByAnotherPartyMeanwhileIsAcceptedThenChecked)
{
    // The creation step plays the other process: it finds the folder already there.
    struct Case {
        const char* what;
        void (*other_party)(const fs::path&);
        const char* result;
    };
    const Case cases[] = {
        { "a good folder", [](const fs::path& p) { make_folders(p, 0700); }, "ok" },
        { "a group-writable folder under an open parent", [](const fs::path& p) { make_folders(p, 0777); },
          "INSTALL_UNSAFE_PATH" },
        { "a link to a folder", [](const fs::path& p) { fs::create_directory_symlink(p.parent_path(), p); },
          "INSTALL_UNSAFE_PATH" },
        { "a folder of another owner", [](const fs::path& p) { make_folders(p, 0700); give_away(p); },
          "INSTALL_UNSAFE_PATH" },
    };
    for (const auto& c : cases) {
        TempDir scratch;
        const fs::path home = scratch / "home";
        make_folders(home, 0755);
        std::vector<fs::path> asked;
        // Records each path the walk asks to create, lets the other party build something there,
        // then reports EEXIST as if the folder had appeared meanwhile.
        const MakeFolder raced = [&](const fs::path& p) {
            asked.push_back(p);
            c.other_party(p);
            return EEXIST;
        };
        EXPECT_EQ(outcome(secure_directory(home, home / "Library", raced)), c.result) << c.what;
        // Only Library is missing, so the walk asks exactly once and does not retry after EEXIST.
        EXPECT_EQ(asked, std::vector<fs::path> { home / "Library" }) << c.what;
    }
}

TEST(SecureDirectory, ACreationFailureOtherThanExistsIsAStorageError)
{
    TempDir home;
    // Any errno other than EEXIST makes the walk stop with INSTALL_STORAGE.
    const MakeFolder refused = [](const fs::path&) { return EACCES; };
    EXPECT_EQ(outcome(secure_directory(home.path(), home / "Library/Audio", refused)), "INSTALL_STORAGE");
    // An existing folder is not created again, so the failing step is never asked.
    make_folders(home / "Library/Audio");
    // With every level present the callback is never called, so the walk passes.
    EXPECT_EQ(outcome(secure_directory(home.path(), home / "Library/Audio", refused)), "ok");
}
