/*
 * Tests the choice of a macOS download from a product record, using both json and ordered_json to
 * show that the functions work with either object type. mac_platform decides whether a download
 * entry names a macOS platform. mac_download picks an entry from the record's downloads array and
 * returns a pointer into the record. manifest_files collects the file names that the record's
 * manifests list for macOS. The helper chosen turns that pointer into an index by comparing
 * addresses, so a pointer to a copy would fail the test.
 */
#include <gtest/gtest.h>

#include "app/src/moonbase_hub/download_choice.hpp"

using namespace orvane_hub::moonbase_hub;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The index of the chosen entry in "downloads", or -1 for none.
template <class Json>
int chosen(const Json& record)
{
    const Json* pick = mac_download(record);
    if (!pick)
        return -1;
    const auto& downloads = record["downloads"];
    // Addresses are compared, not values, since two entries may hold equal JSON.
    for (std::size_t i = 0; i < downloads.size(); ++i)
        if (&downloads[i] == pick)
            return static_cast<int>(i);
    // Reached only when the pointer is non-null yet matches no element; -2 differs from every
    // expected index, so the test fails here too.
    ADD_FAILURE() << "the answer does not point into the record";
    return -2;
}

} // namespace

TEST(MacPlatform, AcceptsTheFourNamesInAnyAsciiCase)
{
    struct Case { const char* entry; bool mac; };
    // Only the whole string counts, with ASCII case ignored: surrounding spaces, other value
    // types, a missing key or an entry that is not an object all fail.
    const Case cases[] = {
        { R"({"platform":"macos"})", true },
        { R"({"platform":"MacOS"})", true },
        { R"({"platform":"OSX"})", true },
        { R"({"platform":"mac"})", true },
        { R"({"platform":"Universal"})", true },
        { R"({"platform":" macos"})", false },
        { R"({"platform":"macos "})", false },
        { R"({"platform":"windows"})", false },
        { R"({"platform":""})", false },
        { R"({"platform":null})", false },
        { R"({"platform":["mac"]})", false },
        { R"({})", false },
        { R"("mac")", false },
        // Only A-Z are folded: the Kelvin sign is not a K and a dotted capital I is not an i.
        { R"({"platform":"MAC\u0130"})", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mac_platform(json::parse(c.entry)), c.mac) << c.entry;
        EXPECT_EQ(mac_platform(ordered_json::parse(c.entry)), c.mac) << c.entry;
    }
}

TEST(MacDownload, PrefersAPackageAmongAcceptedMacEntries)
{
    struct Case { const char* what; const char* record; int index; };
    // Read together, the cases show the rule. Among the entries with a mac platform and an
    // accepted arch, the first whose name ends in ".pkg" in any case wins ("pkg" alone does not
    // count); failing that, the first such entry wins. arm64 is refused, while a missing, empty,
    // non-string, any, x64, x86_64 or universal arch is accepted. Only an array of downloads is
    // walked, and entries that are not objects are skipped.
    const Case cases[] = {
        { "windows, mac zip, mac pkg",
          R"({"downloads":[{"platform":"windows","name":"P.pkg"},{"platform":"macos","name":"Product.zip"},
                           {"platform":"macos","name":"Product.pkg"}]})", 2 },
        { "no pkg: the first mac entry",
          R"({"downloads":[{"platform":"linux"},{"platform":"mac","name":"a.zip"},{"platform":"osx","name":"b.dmg"}]})", 1 },
        { "upper-case PKG counts",
          R"({"downloads":[{"platform":"mac","name":"a.zip"},{"platform":"mac","name":"B.PKG"}]})", 1 },
        { "a name shorter than 4 bytes is not a package",
          R"({"downloads":[{"platform":"mac","name":"pkg"},{"platform":"mac","name":".pkg"}]})", 1 },
        { "arm64 never chosen", R"({"downloads":[{"platform":"macos","arch":"arm64","name":"a.pkg"}]})", -1 },
        { "arch accepted forms",
          R"({"downloads":[{"platform":"mac","arch":"arm64"},{"platform":"mac","arch":"X86_64","name":"a.pkg"}]})", 1 },
        { "empty arch", R"({"downloads":[{"platform":"mac","arch":""}]})", 0 },
        { "missing arch", R"({"downloads":[{"platform":"mac"}]})", 0 },
        { "arch not a string", R"({"downloads":[{"platform":"mac","arch":64}]})", 0 },
        { "arch any, x64, universal",
          R"({"downloads":[{"platform":"mac","arch":"ANY"},{"platform":"mac","arch":"x64"},{"platform":"mac","arch":"universal"}]})", 0 },
        { "no platform never chosen", R"({"downloads":[{"name":"a.pkg"},{"platform":"mac","name":"b.zip"}]})", 1 },
        { "leading space in platform", R"({"downloads":[{"platform":" macos","name":"a.pkg"}]})", -1 },
        { "downloads as object", R"({"downloads":{"0":{"platform":"macos","name":"a.pkg"}}})", -1 },
        { "no downloads", R"({"name":"x"})", -1 },
        { "non-object entries are skipped", R"({"downloads":[null,3,"mac",{"platform":"mac"}]})", 3 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosen(json::parse(c.record)), c.index) << c.what;
        EXPECT_EQ(chosen(ordered_json::parse(c.record)), c.index) << c.what;
    }
}

TEST(ManifestFiles, ListsTheMacManifestFilesInOrder)
{
    using Texts = std::vector<std::string>;
    struct Case { const char* what; const char* record; Texts files; };
    // The singular manifest comes first with no platform check. Then come the elements of
    // manifests whose platform key is absent or names macOS; a null platform is skipped. For each
    // file, path and then name are listed when they are strings, so an empty path still counts,
    // and a path of 7 falls back to name "n". An object of manifests is walked in byte order of
    // its keys: "Mac" comes before "mac", then "macos", then "universal".
    const Case cases[] = {
        { "manifest first, then the array elements without or with a mac platform",
          R"({"manifests":[{"files":[{"path":"B.vst3"}]},{"platform":"windows","files":[{"path":"W.dll"}]},
                           {"platform":null,"files":[{"path":"N.vst3"}]},{"platform":"OSX","files":[{"name":"C.vst3"}]}],
              "manifest":{"files":[{"path":"A.vst3/Contents","name":"A.vst3"},{"path":""},{"size":3}]}})",
          { "A.vst3/Contents", "A.vst3", "", "B.vst3", "C.vst3" } },
        { "an object is walked in byte order of its keys",
          R"({"manifests":{"windows":{"files":[{"path":"W"}]},"universal":{"files":[{"path":"U"}]},
                           "osx":{"files":[{"path":"O"}]},"macos":{"files":[{"path":"M2"}]},
                           "Mac":{"files":[{"path":"M0"}]},"mac":{"files":[{"path":"M1"}]}}})",
          { "M0", "M1", "M2", "U" } },
        { "other types count as absent",
          R"({"manifest":[{"files":[{"path":"x"}]}],"manifests":"mac","downloads":[]})", {} },
        { "files not an array, path not a string",
          R"({"manifest":{"files":{"path":"x"}},"manifests":[{"files":[{"path":7,"name":"n"},"p"]}]})", { "n" } },
        { "not an object at all", R"([1,2])", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifest_files(json::parse(c.record)), c.files) << c.what;
        EXPECT_EQ(manifest_files(ordered_json::parse(c.record)), c.files) << c.what;
    }
}
