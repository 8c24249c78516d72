/*
 * Tests the updater's install of a release archive: install_archive unpacks a gzip tar beside the
 * application folder, exchanges it with the old folder and returns a swap that is kept, swapped
 * back, or undone when dropped without keep. On the next start find_leftovers and remove_folders
 * clear the hidden folders an install leaves. Archives are built in memory by tar_gz from Entry
 * lists, Installed sets up an old folder in a temporary directory, and whole_folder tells which
 * folder is in place. A step hook lets tests make flushes fail or kill a child process after any
 * SwapStep, and the fsync defined here intercepts the program's flushes.
 */
#include "framework/updater/install.hpp"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/temp_dir.hpp"

// Every flush of this program goes through here: a test can make the flushes of one folder fail.
namespace {
// Inode of the folder whose flushes must fail; the initial zero means every flush goes through to
// the system.
std::atomic<ino_t> failing_flushes_of { 0 };
} // namespace

// Defined with C linkage in the test program, so calls to fsync reach this function; it compares
// the descriptor's inode with failing_flushes_of and reports EIO on a match.
extern "C" int fsync(int fd)
{
    struct stat flushed {};
    // If fstat fails the descriptor counts as no match and is flushed normally.
    if (const ino_t failing = failing_flushes_of.load(); failing != 0 && ::fstat(fd, &flushed) == 0 && flushed.st_ino == failing) {
        errno = EIO;
        return -1;
    }
    // Issuing the system call directly avoids calling fsync, which would be this function again.
    return int(::syscall(SYS_fsync, fd));
}

namespace framework::updater {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// One entry of a test archive: a file with content, a folder, or a link.
struct Entry {
    enum class Kind { File, Folder, Symlink, Hardlink };
    Kind kind;
    std::string path;
    std::string content; // file content, or the link's target
    // Used for files and links only; tar_gz gives folders 0755 whatever this holds.
    mode_t mode { 0644 };
};

// Writes the entries as a gzip-compressed restricted pax tar into a 1 MiB buffer (1 << 20 bytes);
// archive_write_open_memory reports the bytes written through used, and the result is cut to that
// length.
std::vector<unsigned char> tar_gz(const std::vector<Entry>& entries)
{
    std::vector<unsigned char> out(1 << 20);
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, out.data(), out.size(), &used);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        switch (e.kind) {
        case Entry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size goes into the header before it is written, and exactly that many content
            // bytes follow it.
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
            break;
        case Entry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            break;
        case Entry::Kind::Hardlink:
            // A hard link is a regular-file entry that names its target through set_hardlink; no
            // content follows it, since only File entries write data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
            break;
        }
        archive_entry_set_perm(entry, e.kind == Entry::Kind::Folder ? 0755 : e.mode);
        archive_write_header(writer, entry);
        if (e.kind == Entry::Kind::File)
            archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // used now holds the compressed length, so trimming drops the buffer's unused tail.
    out.resize(used);
    return out;
}

// The release every successful case installs: an executable with mode 0755, a data file, a
// relative link, one that climbs out of lib and back into it, a hard link to the data file, and a
// chain of framework links. Each link resolves inside the folder, so all of them must be accepted.
const std::vector<Entry> good_release = {
    { Entry::Kind::Folder, "./", "" },
    { Entry::Kind::File, "./orvane-hub", "new executable", 0755 },
    { Entry::Kind::Folder, "./lib", "" },
    { Entry::Kind::File, "./lib/data.txt", "new data" },
    { Entry::Kind::Symlink, "./lib/current", "data.txt" },
    { Entry::Kind::Symlink, "./data", "lib/../lib/data.txt" },
    { Entry::Kind::Hardlink, "./lib/again.txt", "./lib/data.txt" },
    // A framework's links, each resolved through the one before it.
    { Entry::Kind::Folder, "./fw/Versions/A", "" },
    { Entry::Kind::File, "./fw/Versions/A/Fw", "framework" },
    { Entry::Kind::Symlink, "./fw/Versions/Current", "A" },
    { Entry::Kind::Symlink, "./fw/Fw", "Versions/Current/Fw" },
};

// A running application folder "Orvane Hub" with an old executable, beside which the new one lands.
struct Installed {
    test_support::TempDir dir;
    // The application folder sits directly in the temporary folder, so beside lists it together
    // with anything an install leaves next to it.
    fs::path app { dir / "Orvane Hub" };
    // The old folder has an old executable and a file the release lacks, so whole_folder and
    // expect_untouched can tell it from the new one.
    Installed()
    {
        write_file(app / "orvane-hub", "old executable");
        fs::permissions(app / "orvane-hub", fs::perms(0755));
        write_file(app / "old-only.txt", "old");
    }
    std::vector<std::string> beside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The old folder is in place, whole, and nothing else is left beside it.
    void expect_untouched() const
    {
        EXPECT_EQ(read_file(app / "orvane-hub"), "old executable");
        EXPECT_EQ(read_file(app / "old-only.txt"), "old");
        EXPECT_EQ(beside(), std::vector<std::string> { "Orvane Hub" }) << "no new or moved-aside folder may stay behind";
    }
};

// What the updater's start does with the folders an install left.
void clean_up_at_start(const fs::path& app)
{
    // find_leftovers is given the application folder and returns the leftover folders beside it,
    // which remove_folders then deletes.
    remove_folders(find_leftovers(app));
}

// The application folder is whole: the old one, or the new one of `good_release`.
enum class Whole { Old, New, Neither };
// Old requires the two old files and exactly two entries, so any extra file from the release makes
// it not Old; New requires the executable, the hard link and the end of the framework chain to
// hold the release's contents and old-only.txt to be gone. Any half-built or mixed folder is
// Neither.
Whole whole_folder(const fs::path& app)
{
    // The error_code overload of directory_iterator yields no entries for a missing folder instead
    // of throwing, so a missing folder is simply not Old.
    std::error_code ignored;
    if (read_file(app / "orvane-hub") == "old executable" && read_file(app / "old-only.txt") == "old"
        && std::distance(fs::directory_iterator(app, ignored), fs::directory_iterator()) == 2)
        return Whole::Old;
    if (read_file(app / "orvane-hub") == "new executable" && read_file(app / "lib/again.txt") == "new data"
        && read_file(app / "fw/Fw") == "framework" && !fs::exists(app / "old-only.txt"))
        return Whole::New;
    return Whole::Neither;
}

TEST(InstallArchive, SwapsTheNewFolderInAndKeepsTheOldOneBesideUntilTheNextStart)
{
    Installed f;
    const auto archive = tar_gz(good_release);
    {
        // The swap lives in an inner block so its destructor runs before the checks after the
        // block; keep at its end marks it settled so that dropping it does not swap back.
        auto swapped = install_archive(archive, f.app, "orvane-hub");
        ASSERT_TRUE(swapped.has_value());
        EXPECT_EQ(read_file(f.app / "orvane-hub"), "new executable");
        // lib/current and data are symbolic links; reading through them gives the data file's
        // contents, so each was resolved relative to its own folder.
        EXPECT_EQ(read_file(f.app / "lib/current"), "new data");
        EXPECT_EQ(read_file(f.app / "lib/again.txt"), "new data");
        EXPECT_EQ(read_file(f.app / "data"), "new data");
        EXPECT_EQ(read_file(f.app / "fw/Fw"), "framework");
        EXPECT_FALSE(fs::exists(f.app / "old-only.txt"));

        // The old folder waits beside it, under its hidden name, for the new application's start.
        const fs::path old = swapped->old_folder();
        EXPECT_EQ(old.parent_path(), f.dir.path());
        EXPECT_TRUE(old.filename().string().starts_with(".Orvane Hub.old-")) << old;
        EXPECT_EQ(read_file(old / "old-only.txt"), "old");
        // Exactly two names: the new application folder and the old one set aside.
        EXPECT_EQ(f.beside().size(), 2u);
        swapped->keep();
    }
    EXPECT_EQ(whole_folder(f.app), Whole::New) << "a kept swap is not undone when dropped";
    // Does what a start does; the kept old folder is the one leftover it removes.
    clean_up_at_start(f.app);
    EXPECT_EQ(f.beside(), std::vector<std::string> { "Orvane Hub" });
    EXPECT_EQ(whole_folder(f.app), Whole::New);
}

TEST(InstallArchive, SwappingBackOrDroppingUnsettledPutsTheOldFolderBack)
{
    // For both ways of ending unsettled, an explicit swap_back or dropping the swap without keep,
    // the old folder must be back and nothing else left beside it.
    for (const bool explicitly : { true, false }) {
        Installed f;
        {
            auto swapped = install_archive(tar_gz(good_release), f.app, "orvane-hub");
            ASSERT_TRUE(swapped.has_value());
            if (explicitly) {
                EXPECT_TRUE(swapped->swap_back().has_value());
            }
        }
        f.expect_untouched();
    }
}

// The exchange is made but cannot be put on stable storage: a power cut could still bring either
// folder back, so the old one is swapped back and the failure is the swap's.
TEST(InstallArchive, AnExchangeThatCannotBeFlushedIsUndoneAsAFailedSwap)
{
    Installed f;
    struct stat parent {};
    ASSERT_EQ(::stat(f.dir.path().c_str(), &parent), 0);
    // The hook is called after each step with the step just done; from the exchange on, every
    // flush of the parent folder fails with EIO, so the flush that would make the exchange durable
    // fails.
    const StepHook fail_from_the_exchange = [&](SwapStep done) {
        if (done == SwapStep::Exchanged)
            failing_flushes_of = parent.st_ino;
    };
    // The empty braces leave the limits argument value-initialised, so only the hook differs from
    // a plain install.
    const auto swapped = install_archive(tar_gz(good_release), f.app, "orvane-hub", {}, fail_from_the_exchange);
    // Reset at once so later flushes, including those of the following tests, reach the system
    // again.
    failing_flushes_of = 0;
    // The failure is reported as Swap, and the old folder must stand again with nothing beside it.
    ASSERT_FALSE(swapped.has_value());
    EXPECT_EQ(swapped.error(), InstallError::Swap);
    f.expect_untouched();
}

// The install runs in a child process that is killed with SIGKILL right after `step`; whatever
// the step, the application folder is whole, and the next start's clean-up leaves only it.
TEST(InstallArchive, AProcessKilledAtAnyStepLeavesAWholeFolderAndTheNextStartCleansUp)
{
    struct Case {
        SwapStep step;
        Whole left;
    };
    // Until the exchange is done the old folder stands; after it the new one does; swap_back puts
    // the old one back.
    const Case cases[] = {
        { SwapStep::Unpacked, Whole::Old },   { SwapStep::Flushed, Whole::Old },
        { SwapStep::Exchanged, Whole::New },  { SwapStep::SetAside, Whole::New },
        { SwapStep::SwappedBack, Whole::Old },
    };
    const auto archive = tar_gz(good_release);
    for (const Case& c : cases) {
        Installed f;
        // A foreign file and a hidden folder with four characters after the dash, where leftover
        // names have six, must both survive the clean-up.
        write_file(f.dir / "notes.txt", "another program's file");
        fs::create_directory(f.dir / ".Orvane Hub.old-mine"); // not a name an install draws
        // SIGKILL then ends only the child, and the parent checks what the child left on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // fork copied the parent's memory, so the reference to c still names the case the
            // parent is on.
            const StepHook kill_here = [&](SwapStep done) {
                if (done == c.step)
                    ::raise(SIGKILL);
            };
            auto swapped = install_archive(archive, f.app, "orvane-hub", {}, kill_here);
            // SwappedBack is only reached by an explicit swap_back after a successful install, so
            // the child calls it just for that case.
            if (swapped && c.step == SwapStep::SwappedBack)
                (void)swapped->swap_back();
            ::_exit(0); // the step was never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended through _exit(0) never reached its step, which fails the case here.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << int(c.step) << ": not killed at its step";
        EXPECT_EQ(whole_folder(f.app), c.left) << int(c.step);

        clean_up_at_start(f.app);
        // Only the foreign file, the foreign folder and the application folder remain, in beside's
        // sorted order.
        EXPECT_EQ(f.beside(), (std::vector<std::string> { ".Orvane Hub.old-mine", "Orvane Hub", "notes.txt" })) << int(c.step);
        EXPECT_EQ(whole_folder(f.app), c.left) << int(c.step);
    }
}

// A Latin-1 locale made for the test, in which "é" (0xE9) is a letter to the C library, as it is
// for a hub whose toolkit set the locale from a Latin-1 environment.
class Latin1Locale {
public:
    // Builds fr_FR in ISO-8859-1 with localedef into its own temporary folder, points LOCPATH
    // there and switches the whole process to it; m_set records whether both steps worked.
    Latin1Locale()
    {
        const auto made = platform::run_process("/usr/bin/localedef",
                                                std::vector<std::string> { "-c", "-i", "fr_FR", "-f", "ISO-8859-1",
                                                                           (m_dir / "fr_FR.ISO-8859-1").string() });
        ::setenv("LOCPATH", m_dir.path().c_str(), 1);
        // setlocale returns nullptr when the locale cannot be loaded, which leaves m_set false.
        m_set = made && std::setlocale(LC_ALL, "fr_FR.ISO-8859-1") != nullptr;
    }
    ~Latin1Locale()
    {
        // Restores the C locale for the rest of the program before m_dir's destructor, which runs
        // after this body, removes the folder.
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    // Also requires that isalnum counts 0xE9 as alphanumeric, the property the test depends on.
    bool set() const { return m_set && std::isalnum(0xE9) != 0; }

private:
    // Declared before m_set, so it already exists when the constructor body writes into it.
    test_support::TempDir m_dir;
    bool m_set { false };
};

// A leftover name, as the cases show, is a dot, the application folder's name, .old- or .new-, and
// exactly six ASCII letters or digits, and it must be a folder. In this Latin-1 locale isalnum
// also accepts bytes above 0x7F, and such names must still be refused.
TEST(FindLeftovers, FindsOnlyTheFoldersAnInstallNamesInAnyLocale)
{
    const Latin1Locale latin1;
    ASSERT_TRUE(latin1.set()) << "no Latin-1 locale could be made (the locales package)";
    test_support::TempDir dir;
    const fs::path app = dir / "Orvane Hub";
    struct Case {
        std::string name;
        bool folder;
        bool found;
    };
    std::vector<Case> cases = {
        { ".Orvane Hub.old-a1B2c3", true, true },
        { ".Orvane Hub.new-Zz9900", true, true },
        { ".Orvane Hub.old-a1B2c", true, false },   // five characters
        { ".Orvane Hub.old-a1B2c34", true, false }, // seven
        { ".Orvane Hub.old-a1-2c3", true, false },  // not a letter or digit
        { ".Orvane Hub.old-r\xE9sum\xE9", true, false }, // a customer's "résumé", in Latin-1
        { ".Other.old-a1B2c3", true, false },       // another application's
        { ".Orvane Hub.old-x1y2z3", false, false }, // a file
        { "Orvane Hub", true, false },
    };
    // Every byte from 0x80 to 0xFF as the sixth character, 128 cases, none of which may count as a
    // leftover.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        cases.push_back({ ".Orvane Hub.new-a1B2c" + std::string(1, char(byte)), true, false });
    for (const Case& c : cases) {
        // Each folder gets a file inside, so only a recursive removal makes that file disappear.
        if (c.folder)
            write_file(dir / c.name / "inside.txt", "x");
        else
            write_file(dir / c.name, "x");
    }
    const auto found = find_leftovers(app);
    remove_folders(found);
    for (const Case& c : cases) {
        // A leftover must appear in the result exactly once, any other name not at all.
        EXPECT_EQ(std::count(found.begin(), found.end(), dir / c.name), c.found ? 1 : 0) << c.name;
        // After remove_folders a found case leaves neither its inner file nor a file of that name,
        // while every other case keeps its inner file, or its plain file for the one non-folder
        // case.
        EXPECT_EQ(fs::exists(dir / c.name / "inside.txt") || fs::is_regular_file(dir / c.name), !c.found) << c.name;
    }
}

// application_folder takes the executable's path, the product name and a layout. With Bundle any
// folder ending in .app counts, renamed or not, when the executable sits at Contents/MacOS; with
// ProductFolder the executable's own folder must carry exactly the product name. A result pairs
// the folder with the executable's path relative to it; relative paths, the root and shared
// folders give nullopt.
TEST(ApplicationFolder, IsTheBundleOrTheProductsOwnFolderNeverASharedOne)
{
    struct Case {
        const char* executable;
        Layout layout;
        std::optional<AppLocation> location;
    };
    const Case cases[] = {
        { "/Applications/Orvane Hub.app/Contents/MacOS/Orvane Hub", Layout::Bundle,
          AppLocation { "/Applications/Orvane Hub.app", "Contents/MacOS/Orvane Hub" } },
        { "/Users/a/Apps/Renamed.app/Contents/MacOS/Orvane Hub", Layout::Bundle,
          AppLocation { "/Users/a/Apps/Renamed.app", "Contents/MacOS/Orvane Hub" } },
        { "/Applications/Orvane Hub.app/Contents/Orvane Hub", Layout::Bundle, std::nullopt },
        { "/Applications/Orvane Hub/Contents/MacOS/Orvane Hub", Layout::Bundle, std::nullopt }, // no .app
        { "/usr/local/bin/orvane-hub", Layout::Bundle, std::nullopt },
        { "/opt/Orvane Hub/orvane-hub", Layout::ProductFolder, AppLocation { "/opt/Orvane Hub", "orvane-hub" } },
        { "/usr/local/bin/orvane-hub", Layout::ProductFolder, std::nullopt }, // shared with other programs
        { "/home/a/build/e2e/bin/orvane-hub", Layout::ProductFolder, std::nullopt },
        { "/opt/Orvane Hub Beta/orvane-hub", Layout::ProductFolder, std::nullopt },
        { "/Applications/Orvane Hub.app/Contents/MacOS/Orvane Hub", Layout::ProductFolder, std::nullopt },
        { "Orvane Hub/orvane-hub", Layout::ProductFolder, std::nullopt }, // not absolute
        { "/orvane-hub", Layout::ProductFolder, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(application_folder(c.executable, "Orvane Hub", c.layout), c.location) << c.executable;
}

TEST(InstallArchive, RefusesEntriesThatLeaveTheFolder)
{
    struct Case {
        const char* name;
        Entry entry;
        std::vector<Entry> first {}; // written before `entry`
    };
    // In the chained cases each link alone stays inside: x/b leads to x's parent, the root, so
    // x/b/../outside reaches the folder above it; and the symbolic link two levels deep, once
    // hard-linked at the root, would have its target ../../outside taken from there.
    const Case cases[] = {
        { "parent path", { Entry::Kind::File, "../evil", "x" } },
        { "parent inside the path", { Entry::Kind::File, "./lib/../../evil", "x" } },
        { "absolute path", { Entry::Kind::File, "/tmp/evil", "x" } },
        { "symbolic link out", { Entry::Kind::Symlink, "./lib/out", "../../outside" } },
        { "absolute symbolic link", { Entry::Kind::Symlink, "./etc", "/etc" } },
        { "hard link out", { Entry::Kind::Hardlink, "./lib/passwd", "../outside" } },
        { "absolute hard link", { Entry::Kind::Hardlink, "./lib/passwd", "/etc/passwd" } },
        // Each link alone stays inside; resolved through the other one, it leaves.
        { "symbolic link out through another link",
          { Entry::Kind::Symlink, "./up", "x/b/../outside" },
          { { Entry::Kind::Folder, "./x", "" }, { Entry::Kind::Symlink, "./x/b", ".." } } },
        { "hard link that moves a link to where it leads out",
          { Entry::Kind::Hardlink, "./moved", "./lib/deep/up" },
          { { Entry::Kind::Folder, "./lib/deep", "" }, { Entry::Kind::Symlink, "./lib/deep/up", "../../outside" } } },
        { "symbolic link to itself", { Entry::Kind::Symlink, "./loop", "loop" } },
    };
    for (const Case& c : cases) {
        Installed f;
        write_file(f.dir / "outside", "not to be touched");
        // Starting from the good release means only the added entries can be what makes the
        // archive refused.
        auto entries = good_release;
        entries.insert(entries.end(), c.first.begin(), c.first.end());
        entries.push_back(c.entry);
        const auto result = install_archive(tar_gz(entries), f.app, "orvane-hub");
        EXPECT_EQ(test_support::error_of(result), InstallError::Archive) << c.name;
        EXPECT_EQ(read_file(f.app / "orvane-hub"), "old executable") << c.name;
        EXPECT_EQ(read_file(f.dir / "outside"), "not to be touched") << c.name;
        EXPECT_EQ(f.beside(), (std::vector<std::string> { "Orvane Hub", "outside" })) << c.name;
        // The absolute-path case must have written nothing into /tmp.
        EXPECT_FALSE(fs::exists("/tmp/evil")) << c.name;
    }
}

TEST(InstallArchive, NotAnArchiveOrWithoutTheExecutableLeavesTheOldFolder)
{
    {
        Installed f;
        const std::string junk = "this is not a tar.gz";
        // The span views the string's bytes; they are not a gzip tar, so unpacking fails as
        // Archive.
        EXPECT_EQ(test_support::error_of(install_archive({ reinterpret_cast<const unsigned char*>(junk.data()), junk.size() }, f.app, "orvane-hub"))
                      ,
                  InstallError::Archive);
        f.expect_untouched();
    }
    {
        Installed f;
        // A valid archive without the executable named by the third argument is refused as
        // Incomplete rather than as Archive.
        const auto archive = tar_gz({ { Entry::Kind::File, "./lib/data.txt", "new data" } });
        EXPECT_EQ(test_support::error_of(install_archive(archive, f.app, "orvane-hub")), InstallError::Incomplete);
        f.expect_untouched();
    }
}

TEST(InstallArchive, RefusesArchivesBeyondTheUnpackLimits)
{
    // Only File entries add content, since tar_gz writes none for hard links, so the good release
    // has 14 + 8 + 9 = 31 bytes in 11 entries.
    std::uint64_t bytes = 0;
    for (const Entry& e : good_release)
        bytes += e.kind == Entry::Kind::File ? e.content.size() : 0;
    const std::uint64_t entries = good_release.size();
    struct Case {
        const char* name;
        UnpackLimits limits;
        bool accepted;
    };
    // The limits hold bytes first and entries second and are inclusive: 31 and 11 pass, while 30
    // bytes or 10 entries refuse the archive and leave the old folder in place.
    const Case cases[] = {
        { "exactly at both limits", { bytes, entries }, true },
        { "one byte more than allowed", { bytes - 1, entries }, false },
        { "one entry more than allowed", { bytes, entries - 1 }, false },
    };
    for (const Case& c : cases) {
        Installed f;
        const auto result = install_archive(tar_gz(good_release), f.app, "orvane-hub", c.limits);
        if (c.accepted) {
            EXPECT_TRUE(result.has_value()) << c.name;
        } else {
            EXPECT_EQ(test_support::error_of(result), InstallError::Archive) << c.name;
            f.expect_untouched();
        }
    }
}

TEST(InstallArchive, AnApplicationFolderReachedThroughALinkIsUpdated)
{
    // Such as a temporary or home folder that the system reaches through a link.
    test_support::TempDir dir;
    // real is reached through the linked symbolic link, so the application's path passes through a
    // link and the install must follow it.
    fs::create_directory(dir / "real");
    fs::create_directory_symlink("real", dir / "linked");
    const fs::path app = dir / "linked" / "Orvane Hub";
    write_file(app / "orvane-hub", "old executable");
    auto swapped = install_archive(tar_gz(good_release), app, "orvane-hub");
    ASSERT_TRUE(swapped.has_value());
    // Kept, so the swap's destructor does not put the old folder back before the checks.
    swapped->keep();
    EXPECT_EQ(read_file(app / "orvane-hub"), "new executable");
    EXPECT_EQ(read_file(app / "fw/Fw"), "framework");
}

} // namespace
} // namespace framework::updater
