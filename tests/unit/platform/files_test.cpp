/*
 * Exercises the platform::files wrappers on real temporary folders: exclusive rename, swapping two
 * names, flushing a descriptor and spotting named ACL allow entries. Each test makes its own
 * TempDir. It checks both the expected-style result and what is left on disk, so a refused call is
 * shown to have moved nothing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(RenameExclusive, MovesOnlyOntoNothing)
{
    TempDir dir;
    test_support::write_file(dir / "from", "from");
    test_support::write_file(dir / "file", "file");
    fs::create_directory(dir / "folder");

    // Both an existing file and an existing folder count as occupied. Each refusal must leave the
    // source with its content.
    for (const char* target : { "file", "folder" }) {
        const auto result = platform::files::rename_exclusive((dir / "from").c_str(), (dir / target).c_str());
        ASSERT_FALSE(result.has_value()) << target;
        EXPECT_EQ(test_support::read_file(dir / "from"), "from");
    }
    EXPECT_EQ(test_support::read_file(dir / "file"), "file");
    // The refused moves left the targets as they were: the file keeps its text and nothing landed
    // inside the folder.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));

    // With a target name that does not exist the rename succeeds and the source name disappears.
    ASSERT_TRUE(platform::files::rename_exclusive((dir / "from").c_str(), (dir / "to").c_str()).has_value());
    EXPECT_FALSE(fs::exists(dir / "from"));
    EXPECT_EQ(test_support::read_file(dir / "to"), "from");
}

TEST(Exchange, SwapsTwoFoldersOrMovesNothing)
{
    TempDir dir;
    test_support::write_file(dir / "app" / "hub", "old");
    test_support::write_file(dir / ".app.new" / "hub", "new");

    // After the exchange each name holds the other's former content, so both folders still exist.
    ASSERT_TRUE(platform::files::exchange((dir / ".app.new").c_str(), (dir / "app").c_str()).has_value());
    EXPECT_EQ(test_support::read_file(dir / "app" / "hub"), "new");
    EXPECT_EQ(test_support::read_file(dir / ".app.new" / "hub"), "old");

    // Both names must exist: nothing moves when one is missing.
    const auto missing = platform::files::exchange((dir / "absent").c_str(), (dir / "app").c_str());
    ASSERT_FALSE(missing.has_value());
    // The error carries the errno value. The checks after it show that the existing folder was not
    // moved and no absent name was created.
    EXPECT_EQ(missing.error().value(), ENOENT);
    EXPECT_EQ(test_support::read_file(dir / "app" / "hub"), "new");
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(FullFlush, FlushesFilesAndFoldersAndRefusesABadDescriptor)
{
    TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A directory descriptor opened read-only is enough for the flush to succeed.
    EXPECT_TRUE(platform::files::full_flush(fd).has_value());
    ::close(fd);
    // -1 is never a valid descriptor, so the call must return an error.
    EXPECT_FALSE(platform::files::full_flush(-1).has_value());
}

TEST(AclAllowEntry, NamedUserOrGroupEntriesCountModeOnlyEntriesDoNot)
{
    struct Case { const char* setfacl; bool allow; };
    // Only named user or group entries make the answer true; entries that restate the owner, group
    // and other bits, and default entries, give false. 65534 is used only as a numeric id given to
    // setfacl.
    const Case cases[] = {
        { nullptr, false },          // no extended ACL
        { "u::rwx,g::---,o::---", false }, // the mode bits written as an ACL
        { "u:65534:rx", true },       // a named user
        { "g:65534:r", true },        // a named group
        { "d:u:65534:rx", false },   // a default entry governs new children, not this folder
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path folder = dir / "folder";
        fs::create_directory(folder);
        if (c.setfacl) {
            // Runs the setfacl tool through the shell, so the test needs that tool and a file
            // system with ACL support. The path is wrapped in single quotes for the shell.
            const std::string command = std::string("setfacl -m ") + c.setfacl + " '" + folder.string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ASSERT_GE(fd, 0);
        const auto result = platform::files::has_acl_allow_entry(fd);
        ::close(fd);
        // A failure to read the ACL is an error, distinct from a false answer, so has_value is
        // asserted before the value is compared.
        ASSERT_TRUE(result.has_value()) << (c.setfacl ? c.setfacl : "none");
        EXPECT_EQ(*result, c.allow) << (c.setfacl ? c.setfacl : "none");
    }
}
