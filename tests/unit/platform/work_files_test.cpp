/*
 * Checks the work-file helpers. WorkFolder::create_in makes a 0700 folder in an existing parent,
 * and it is removed with its content when dropped unless keep() was called. TempFile::create_in
 * makes a 0600 file: persist moves it onto a target, and dropping it otherwise removes it. A
 * failing random source becomes an error code and leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include "platform/random_name.hpp"
#include "platform/work_files.hpp"
#include "tests/support/failing_random.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using test_support::TempDir;

namespace {
// Permission bits of p, without following a symlink. A failed lstat leaves st zeroed, so 0 is
// returned.
mode_t mode_of(const fs::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}
} // namespace

TEST(RandomName, PrefixThenSixLettersOrDigits)
{
    // The suffix is six characters drawn from 62 letters and digits.
    const std::regex form("moonbase-expand-[A-Za-z0-9]{6}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto name = platform::random_name("moonbase-expand-");
        ASSERT_TRUE(name);
        EXPECT_TRUE(std::regex_match(*name, form)) << *name;
        seen.insert(*name);
    }
    // More than 190 distinct names out of 200 tolerates at most nine repeats.
    EXPECT_GT(seen.size(), 190u);
}

TEST(WorkFolder, IsPrivateAndRemovedWithItsContentUnlessKept)
{
    TempDir dir;
    fs::path removed;
    fs::path kept;
    {
        auto a = platform::WorkFolder::create_in(dir.path(), ".orvane-moonbase-");
        ASSERT_TRUE(a.has_value());
        // The folder is private to its owner and sits directly in the given parent.
        EXPECT_EQ(mode_of(a->path()), 0700u);
        EXPECT_EQ(a->path().parent_path(), dir.path());
        // A nested file shows that removal is recursive, not only of an empty folder.
        test_support::write_file(a->path() / "inner/file", "x");
        removed = a->path();

        auto b = platform::WorkFolder::create_in(dir.path(), "moonbase-demo-");
        ASSERT_TRUE(b.has_value());
        // keep() stops removal, so b's folder outlives the block.
        b->keep();
        kept = b->path();
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::is_directory(kept));
}

TEST(WorkFolder, FailsInAMissingParent)
{
    TempDir dir;
    auto folder = platform::WorkFolder::create_in(dir / "missing", "x-");
    ASSERT_FALSE(folder.has_value());
    // The missing parent is not created, and the failure is reported as a std::errc value.
    EXPECT_EQ(folder.error(), std::errc::no_such_file_or_directory);
}

TEST(TempFile, PersistReplacesTheTargetAndADroppedFileLeavesNothing)
{
    TempDir dir;
    test_support::write_file(dir / "target", "old");
    {
        auto dropped = platform::TempFile::create_in(dir.path(), ".tmp");
        ASSERT_TRUE(dropped.has_value());
        // Dropped at the end of this block without persist, which must delete it.
        EXPECT_EQ(mode_of(dropped->path()), 0600u);
    }
    auto file = platform::TempFile::create_in(dir.path(), ".tmp");
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(::write(file->fd(), "new", 3), 3);
    // persist replaces the existing target, whose content was "old".
    ASSERT_TRUE(file->persist(dir / "target").has_value());
    EXPECT_EQ(test_support::read_file(dir / "target"), "new");
    // Only "target" is left. The dropped file is gone and the persisted file no longer has its
    // temporary name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(TempFile, MoveAssignmentDropsTheFileItReplaces)
{
    TempDir dir;
    auto first = platform::TempFile::create_in(dir.path(), ".tmp");
    auto second = platform::TempFile::create_in(dir.path(), ".tmp");
    ASSERT_TRUE(first.has_value() && second.has_value());
    const fs::path dropped = first->path();
    const fs::path moved = second->path();
    *first = std::move(*second);
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_EQ(first->path(), moved);
    // The moved-into object owns a working descriptor and can still persist.
    ASSERT_EQ(::write(first->fd(), "x", 1), 1);
    ASSERT_TRUE(first->persist(dir / "target").has_value());
    EXPECT_EQ(test_support::read_file(dir / "target"), "x");
}

TEST(WorkFiles, ARandomSourceThatFailsIsAnErrorNotAnException)
{
    TempDir dir;
    {
        // While failing is alive, both create_in calls must return function_not_supported instead
        // of throwing.
        test_support::FailingRandomSource failing;
        const auto folder = platform::WorkFolder::create_in(dir.path(), "x-");
        ASSERT_FALSE(folder.has_value());
        EXPECT_EQ(folder.error(), std::errc::function_not_supported);
        const auto file = platform::TempFile::create_in(dir.path(), ".tmp");
        ASSERT_FALSE(file.has_value());
        EXPECT_EQ(file.error(), std::errc::function_not_supported);
    }
    // The failures created nothing in the parent, and once failing is destroyed creation works
    // again.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(platform::WorkFolder::create_in(dir.path(), "x-").has_value());
}
