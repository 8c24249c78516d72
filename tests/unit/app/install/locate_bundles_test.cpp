/*
 * Tests locate_bundles, which walks an expanded package payload folder and returns the plugin
 * bundle folders it finds, or an error code. The helper found turns each result into a
 * space-joined list of bundle names, or into the error code, and checks along the way that each
 * returned path ends in its spec's bundle name. The helper folders builds a tree of empty
 * directories from relative paths. The cases cover how many bundles are accepted, ordering by
 * format, duplicates, nesting, names outside the rules, expected specs, files and links, the entry
 * limit and a payload that cannot be listed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "app/src/downloads/install/moonbase/install_package.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace orvane_hub::downloads::install::moonbase;
using test_support::TempDir;

namespace {

// The names of the bundles found, in the order returned, or the error code.
std::string found(const fs::path& payload, std::vector<BundleSpec> expected = {})
{
    // An empty expected list takes whatever bundles the walk finds; the cases below show that a
    // non-empty one both filters the result and makes every listed spec required.
    const auto located = locate_bundles(payload, expected);
    if (!located)
        return std::string(located.error().code());
    std::string names;
    for (const auto& bundle : *located) {
        names += (names.empty() ? "" : " ") + bundle.spec.bundle_name;
        EXPECT_EQ(bundle.path.filename(), bundle.spec.bundle_name);
    }
    return names;
}

void folders(const fs::path& payload, std::initializer_list<std::string> paths)
{
    for (const auto& path : paths)
        fs::create_directories(payload / path);
}

} // namespace

TEST(LocateBundles, CountsBetweenOneAndEightBundles)
{
    // 0 and 9 lie just outside the accepted range of one to eight, and 1 and 8 sit on its edges; a
    // fresh TempDir for each count keeps the trees apart.
    for (const int count : { 0, 1, 8, 9 }) {
        TempDir payload;
        fs::create_directories(payload / "pkg.pkg/Payload/Library");
        for (int i = 0; i < count; ++i)
            fs::create_directories(payload / "pkg.pkg/Payload/Library" / ("P" + std::to_string(i) + ".vst3"));
        const auto result = found(payload.path());
        if (count == 0 || count == 9) {
            EXPECT_EQ(result, "INSTALL_PACKAGE") << count;
        } else {
            // N names joined by single spaces hold N - 1 spaces, so 8 bundles give 7 spaces and
            // the count plus one is 8.
            EXPECT_EQ(std::ranges::count(result, ' ') + 1, count) << result;
        }
    }
}

TEST(LocateBundles, FollowsTheNamingRulesOfTheWalk)
{
    struct Case {
        std::string name;
        std::initializer_list<std::string> folders;
        std::vector<BundleSpec> expected;
        std::string result;
    };
    // Each path is created with all its parents, so "a/X.vst3" yields a plain folder a that holds
    // the bundle X.vst3; the expected results list vst3 bundles before component bundles wherever
    // they sit.
    const Case cases[] {
        { "vst3 first", { "a/X.component", "b/Y.vst3" }, {}, "Y.vst3 X.component" },
        { "the same bundle at two places", { "a/X.vst3", "b/X.vst3" }, {}, "INSTALL_PACKAGE" },
        { "a bundle inside a bundle is not looked for", { "Bar.vst3/Contents/Foo.vst3" }, {}, "Bar.vst3" },
        { "a name outside the rules is an ordinary folder", { "Odd!.vst3/Inner.component", "upper.VST3/In.vst3" }, {}, "In.vst3 Inner.component" },
        { "only expected bundles count", { "A.vst3", "B.component/Contents/C.vst3" }, { { "vst3", "A.vst3" } }, "A.vst3" },
        { "an expected bundle missing", { "A.vst3" }, { { "vst3", "A.vst3" }, { "au", "A.component" } }, "INSTALL_PACKAGE" },
        { "expected with another format", { "A.vst3" }, { { "au", "A.vst3" } }, "INSTALL_PACKAGE" },
    };
    for (const auto& c : cases) {
        TempDir payload;
        folders(payload.path(), c.folders);
        EXPECT_EQ(found(payload.path(), c.expected), c.result) << c.name;
    }
}

TEST(LocateBundles, PassesOverFilesAndLinksNamedLikeBundles)
{
    TempDir payload;
    TempDir elsewhere;
    fs::create_directories(elsewhere / "Real.vst3");
    fs::create_directories(payload / "Only.component");
    // A directory symlink and a regular file both carry bundle suffixes, yet only the real folder
    // is reported; expecting the link by name then fails, because the walk never returns it.
    fs::create_directory_symlink(elsewhere / "Real.vst3", payload / "Link.vst3");
    test_support::write_file(payload / "File.vst3", "x");
    EXPECT_EQ(found(payload.path()), "Only.component");
    EXPECT_EQ(found(payload.path(), { { "vst3", "Link.vst3" } }), "INSTALL_PACKAGE");
}

TEST(LocateBundles, WalksAtMost200000Entries)
{
    TempDir payload;
    fs::create_directories(payload / "A.vst3/Contents"); // one entry; what is inside is never walked
    fs::create_directories(payload / "files");           // a second one
    // A.vst3 and files are the first two entries, so 199998 files bring the total to exactly
    // 200000, which is accepted; the extra file added below makes 200001 and turns the result into
    // an error.
    for (int i = 0; i < 199'998; ++i) {
        const int fd = ::open((payload / "files" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_EQ(found(payload.path()), "A.vst3");
    test_support::write_file(payload / "one-more", "");
    EXPECT_EQ(found(payload.path()), "INSTALL_PACKAGE");
}

TEST(LocateBundles, FailsOnAPayloadThatCannotBeListed)
{
    TempDir dir;
    // A payload path that does not exist gives the storage error rather than the package error
    // used for bad contents.
    EXPECT_EQ(found(dir / "missing"), "INSTALL_STORAGE");
}
