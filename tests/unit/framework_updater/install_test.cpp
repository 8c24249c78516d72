#include "framework/updater/install.hpp"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/error_assertions.hpp"
#include "tests/support/temp_dir.hpp"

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
    mode_t mode { 0644 };
};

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
    out.resize(used);
    return out;
}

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
    fs::path app { dir / "Orvane Hub" };
    Installed()
    {
        write_file(app / "orvane-hub", "old executable");
        fs::permissions(app / "orvane-hub", fs::perms(0755));
        write_file(app / "old-only.txt", "old");
    }
    // The old folder is in place, whole, and nothing else is left beside it.
    void expect_untouched() const
    {
        EXPECT_EQ(read_file(app / "orvane-hub"), "old executable");
        EXPECT_EQ(read_file(app / "old-only.txt"), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "no new or moved-aside folder may stay behind";
    }
};

TEST(InstallArchive, SwapsTheNewFolderIn)
{
    Installed f;
    const auto archive = tar_gz(good_release);
    ASSERT_TRUE(install_archive(archive, f.app, "orvane-hub").has_value());
    EXPECT_EQ(read_file(f.app / "orvane-hub"), "new executable");
    EXPECT_EQ(read_file(f.app / "lib/current"), "new data");
    EXPECT_EQ(read_file(f.app / "lib/again.txt"), "new data");
    EXPECT_EQ(read_file(f.app / "data"), "new data");
    EXPECT_EQ(read_file(f.app / "fw/Fw"), "framework");
    EXPECT_FALSE(fs::exists(f.app / "old-only.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path()), fs::directory_iterator()), 1);
}

TEST(InstallArchive, RefusesEntriesThatLeaveTheFolder)
{
    struct Case {
        const char* name;
        Entry entry;
        std::vector<Entry> first {}; // written before `entry`
    };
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
        auto entries = good_release;
        entries.insert(entries.end(), c.first.begin(), c.first.end());
        entries.push_back(c.entry);
        const auto result = install_archive(tar_gz(entries), f.app, "orvane-hub");
        EXPECT_EQ(test_support::error_of(result), InstallError::Archive) << c.name;
        EXPECT_EQ(read_file(f.app / "orvane-hub"), "old executable") << c.name;
        EXPECT_EQ(read_file(f.dir / "outside"), "not to be touched") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path()), fs::directory_iterator()), 2) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/evil")) << c.name;
    }
}

TEST(InstallArchive, NotAnArchiveOrWithoutTheExecutableLeavesTheOldFolder)
{
    {
        Installed f;
        const std::string junk = "this is not a tar.gz";
        EXPECT_EQ(test_support::error_of(install_archive({ reinterpret_cast<const unsigned char*>(junk.data()), junk.size() }, f.app, "orvane-hub"))
                      ,
                  InstallError::Archive);
        f.expect_untouched();
    }
    {
        Installed f;
        const auto archive = tar_gz({ { Entry::Kind::File, "./lib/data.txt", "new data" } });
        EXPECT_EQ(test_support::error_of(install_archive(archive, f.app, "orvane-hub")), InstallError::Incomplete);
        f.expect_untouched();
    }
}

TEST(InstallArchive, RefusesArchivesBeyondTheUnpackLimits)
{
    std::uint64_t bytes = 0;
    for (const Entry& e : good_release)
        bytes += e.kind == Entry::Kind::File ? e.content.size() : 0;
    const std::uint64_t entries = good_release.size();
    struct Case {
        const char* name;
        UnpackLimits limits;
        bool accepted;
    };
    const Case cases[] = {
        { "exactly at both limits", { bytes, entries }, true },
        { "one byte more than allowed", { bytes - 1, entries }, false },
        { "one entry more than allowed", { bytes, entries - 1 }, false },
    };
    for (const Case& c : cases) {
        Installed f;
        const auto result = install_archive(tar_gz(good_release), f.app, "orvane-hub", {}, c.limits);
        if (c.accepted) {
            EXPECT_TRUE(result.has_value()) << c.name;
        } else {
            EXPECT_EQ(test_support::error_of(result), InstallError::Archive) << c.name;
            f.expect_untouched();
        }
    }
}

TEST(InstallArchive, AFailedSwapPutsTheOldFolderBack)
{
    Installed f;
    int renames = 0;
    const RenameStep fail_second = [&](const fs::path& from, const fs::path& to) {
        if (++renames == 2)
            return -1; // the new folder cannot take the old one's place
        return std::rename(from.c_str(), to.c_str());
    };
    EXPECT_EQ(test_support::error_of(install_archive(tar_gz(good_release), f.app, "orvane-hub", fail_second)),
              InstallError::Swap);
    EXPECT_EQ(renames, 3) << "the old folder moved aside, the swap failed, the old folder moved back";
    f.expect_untouched();
}

TEST(InstallArchive, AnApplicationFolderReachedThroughALinkIsUpdated)
{
    // Such as a temporary or home folder that the system reaches through a link.
    test_support::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink("real", dir / "linked");
    const fs::path app = dir / "linked" / "Orvane Hub";
    write_file(app / "orvane-hub", "old executable");
    ASSERT_TRUE(install_archive(tar_gz(good_release), app, "orvane-hub").has_value());
    EXPECT_EQ(read_file(app / "orvane-hub"), "new executable");
    EXPECT_EQ(read_file(app / "fw/Fw"), "framework");
}

} // namespace
} // namespace framework::updater
