/*
 * Tests the file helpers atomic_write, read_bounded, regular_file, exclusive_rename and sync_dir,
 * each returning a std::expected that carries a HubError on failure. The same bad input can map to
 * different codes per helper: a link is unsafe for atomic_write but a storage error for
 * read_bounded, and a NUL byte is invalid for exclusive_rename but a storage error elsewhere.
 * Failures are forced with two scoped helpers: FileSizeLimit lowers RLIMIT_FSIZE so a write fails,
 * and Immutable sets the immutable flag so a rename onto the file fails; both restore the previous
 * state in their destructors. After each failure the tests check that old content survives and, by
 * counting entries, that no temporary file was left.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <limits>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/src/downloads/install/safe_files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/app/downloads/folder_fixtures.hpp"

namespace fs = std::filesystem;
using namespace orvane_hub::downloads::install;
using folder_fixtures::mode_of;
using orvane_hub::HubError;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

const std::unexpected<HubError> storage { HubError::INSTALL_STORAGE };
const std::unexpected<HubError> unsafe { HubError::INSTALL_UNSAFE_PATH };
const std::unexpected<HubError> invalid { HubError::DOWNLOAD_INVALID };

// Counts only the folder's direct entries; the tests use it to prove no temporary file remains
// next to the target.
std::size_t entries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Makes a file immutable (nothing may replace, rename or remove it) for as long as it lives.
class Immutable {
public:
    // m_set records whether the flag was actually set, so the destructor clears only what it set
    // and the file can be removed afterwards.
    explicit Immutable(fs::path path) : m_path(std::move(path)) { m_set = set(FS_IMMUTABLE_FL); }
    ~Immutable()
    {
        if (m_set)
            set(0);
    }
    bool active() const { return m_set; }

private:
    bool set(int flags)
    {
        // A read-only open is enough for the flag ioctls; O_NONBLOCK keeps the open from blocking
        // if the path is a FIFO or device.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int current = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
        // Keeps every other flag and replaces only the immutable bit: flags = FS_IMMUTABLE_FL sets
        // it, flags = 0 clears it.
        current = (current & ~FS_IMMUTABLE_FL) | flags;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
        ::close(fd);
        // False if the open or either ioctl failed, for example on a file system without the flag;
        // the test then skips.
        return ok;
    }
    fs::path m_path;
    bool m_set = false;
};

// Lowers the largest file this process may write, so that a write past it fails (EFBIG).
class FileSizeLimit {
public:
    // Saves the old limit and SIGXFSZ handler first; SIGXFSZ is ignored because its default action
    // ends the process, and with it ignored a write past the limit fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        // Only the soft limit is lowered, so the destructor can raise it back without privilege,
        // up to the unchanged hard limit.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_old {};
    void (*m_old_handler)(int) = nullptr;
};

} // namespace

TEST(AtomicWrite, CreatesOrReplacesARegularFileWithAPrivateMode)
{
    TempDir dir;
    ASSERT_TRUE(atomic_write(dir / "new.json", std::string_view("{\"a\":1}")));
    EXPECT_EQ(read_file(dir / "new.json"), "{\"a\":1}");
    EXPECT_EQ(mode_of(dir / "new.json"), 0600u);

    write_file(dir / "old.json", "old content that is longer");
    ::chmod((dir / "old.json").c_str(), 0644);
    ASSERT_TRUE(atomic_write(dir / "old.json", std::string_view("new")));
    EXPECT_EQ(read_file(dir / "old.json"), "new");
    EXPECT_EQ(mode_of(dir / "old.json"), 0600u);

    ASSERT_TRUE(atomic_write(dir / "empty", std::string_view()));
    EXPECT_EQ(read_file(dir / "empty"), "");
    // new.json, old.json and empty.
    EXPECT_EQ(entries(dir.path()), 3u) << "no temporary file stays behind";
}

TEST(AtomicWrite, RefusesWhatIsNotARegularFileAndWritesNothing)
{
    TempDir dir;
    write_file(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_directory(dir / "folder");

    EXPECT_EQ(atomic_write(dir / "link", std::string_view("x")), unsafe);
    EXPECT_EQ(atomic_write(dir / "dangling", std::string_view("x")), unsafe);
    EXPECT_EQ(atomic_write(dir / "folder", std::string_view("x")), unsafe);
    // A relative path is refused as invalid, and the check after the calls shows nothing was
    // created in the working directory.
    EXPECT_EQ(atomic_write("receipt.json", std::string_view("x")), invalid);
    EXPECT_EQ(atomic_write(dir / "missing-folder/file", std::string_view("x")), storage);
    // The 12-character name holds a NUL; passing it through unchecked would name "target" and
    // overwrite the kept file.
    EXPECT_EQ(atomic_write(dir / std::string("target\0.json", 12), std::string_view("x")), storage);

    EXPECT_EQ(read_file(dir / "target"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_FALSE(fs::exists("receipt.json"));
    // target, link, dangling and folder.
    EXPECT_EQ(entries(dir.path()), 4u) << "no temporary file stays behind";
}

TEST(AtomicWrite, AFailedWriteOrRenameLeavesTheOldFileAndNoTemporaryFile)
{
    TempDir dir;
    write_file(dir / "receipt.json", "old");
    {
        // A 4-byte limit against 22 bytes of content makes the temporary file's write fail.
        FileSizeLimit limit(4);
        EXPECT_EQ(atomic_write(dir / "receipt.json", std::string_view("longer than four bytes")), storage);
    }
    EXPECT_EQ(read_file(dir / "receipt.json"), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    // With the target immutable, a rename onto it fails, so this path exercises cleanup after a
    // failed rename.
    Immutable locked(dir / "receipt.json");
    if (!locked.active())
        GTEST_SKIP() << "this file system has no immutable flag";
    EXPECT_EQ(atomic_write(dir / "receipt.json", std::string_view("new")), storage);
    EXPECT_EQ(read_file(dir / "receipt.json"), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReadBounded, ReturnsAtMostLimitBytesOfARegularFile)
{
    TempDir dir;
    write_file(dir / "ten", "0123456789");
    write_file(dir / "empty", "");
    fs::create_symlink(dir / "ten", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case { fs::path path; std::uint64_t limit; std::expected<std::string, HubError> result; };
    const Case cases[] = {
        { dir / "ten", 10, "0123456789" },
        { dir / "ten", 9, invalid },
        { dir / "ten", std::numeric_limits<std::uint64_t>::max(), "0123456789" },
        { dir / "empty", 0, "" },
        { dir / "link", 100, storage },
        { dir / "folder", 100, invalid },
        { dir / "fifo", 100, invalid }, // refused at once, without waiting for a writer
        { dir / "missing", 100, storage },
        { dir / std::string("ten\0x", 5), 100, storage },
        // A file whose content outgrows the size it reported is refused once it passes the limit.
        { "/proc/self/status", 0, invalid },
        { "/proc/self/status", 16, invalid },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_bounded(c.path, c.limit), c.result) << c.path << " limit " << c.limit;
}

TEST(RegularFile, HandsTheOpenFileToTheCaller)
{
    TempDir dir;
    write_file(dir / "file", "abc");
    // The second argument is the size limit, as for read_bounded; 3 bytes pass with limit 3, and
    // limit 2 gives DOWNLOAD_INVALID.
    auto file = regular_file(dir / "file", 3);
    ASSERT_TRUE(file.has_value());
    char buffer[4] {};
    // Asking for 4 bytes and getting 3 shows the descriptor starts at offset 0 and sees the whole
    // file.
    EXPECT_EQ(::read(file->get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(::fcntl(file->get(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(regular_file(dir / "file", 2).error(), HubError::DOWNLOAD_INVALID);
}

TEST(ExclusiveRename, MovesOnlyOntoNothingAndOtherwiseMovesNothing)
{
    TempDir dir;
    write_file(dir / "from", "from");
    write_file(dir / "file", "file");
    fs::create_directory(dir / "folder");

    // Unlike a plain rename, an existing target, file or folder, makes the move fail and both
    // sides stay as they were.
    EXPECT_EQ(exclusive_rename(dir / "from", dir / "file"), storage);
    EXPECT_EQ(exclusive_rename(dir / "from", dir / "folder"), storage);
    EXPECT_EQ(exclusive_rename(dir / "missing", dir / "to"), storage);
    // A NUL byte would cut the path short and name "from" or "file": refused before anything moves.
    EXPECT_EQ(exclusive_rename(dir / std::string("from\0x", 6), dir / "to"), invalid);
    EXPECT_EQ(exclusive_rename(dir / "from", dir / std::string("to\0x", 4)), invalid);
    EXPECT_EQ(read_file(dir / "from"), "from");
    EXPECT_EQ(read_file(dir / "file"), "file");
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_FALSE(fs::exists(dir / "to"));

    ASSERT_TRUE(exclusive_rename(dir / "from", dir / "to"));
    EXPECT_FALSE(fs::exists(dir / "from"));
    EXPECT_EQ(read_file(dir / "to"), "from");
    // Folders can be moved as well as files.
    ASSERT_TRUE(exclusive_rename(dir / "folder", dir / "moved"));
    EXPECT_TRUE(fs::is_directory(dir / "moved"));
}

TEST(SyncDir, FlushesAFolderAndReportsWhatCannotBeOpened)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    EXPECT_TRUE(sync_dir(dir / "folder"));
    // sync_dir follows a link to a folder, unlike the other helpers here, which refuse links.
    EXPECT_TRUE(sync_dir(dir / "link"));
    EXPECT_EQ(sync_dir(dir / "missing"), storage);
    EXPECT_EQ(sync_dir(dir / std::string("folder\0x", 8)), storage);
}
