/*
 * Tests how the platform command reads the OS version under a chosen root folder. The version
 * comes from the SystemVersion property list first, then from a usr/bin/sw_vers script, and is
 * "Unknown" when neither gives one. The test also pins how a version text is normalised to three
 * numbers and the exact key order of the JSON object.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "app/src/commands.hpp"
#include "hub_settings.hpp"
#include "tests/support/temp_dir.hpp"

using orvane_hub::commands::get_platform_under;
using orvane_hub::commands::os_version_from;

namespace {

// Builds a full property list whose ProductVersion string is the given text, inserted without
// escaping.
std::string plist_with(const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>ProductBuildVersion</key>\n\t<string>23F79</string>\n"
           "\t<key>ProductName</key>\n\t<string>macOS</string>\n"
           "\t<key>ProductVersion</key>\n\t<string>"
        + version + "</string>\n</dict>\n</plist>\n";
}

// Writes a shell script and marks it executable, so the command under test can run it in place of
// sw_vers.
void write_tool(const std::filesystem::path& path, const std::string& script)
{
    test_support::write_file(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
}

// The path is relative, so root / plist_path stays inside the temporary root; an absolute right
// side would replace the root.
const std::filesystem::path plist_path = "System/Library/CoreServices/SystemVersion.plist";

} // namespace

// The cases cover these rules. One to three dot-separated numbers are padded with zeros, and a
// fourth is dropped. Leading zeros and surrounding whitespace go. A value up to the largest 64-bit
// unsigned number is accepted, and one more keeps the raw text. Letters, signs or empty parts also
// keep the raw text, and no product version gives "Unknown".
TEST(OsVersion, ReadsNumbersOrKeepsTheText)
{
    struct Case {
        std::optional<std::string> product;
        std::string os_version;
    };
    const Case cases[] = {
        { "14.5", "14.5.0" },
        { "13.6.1", "13.6.1" },
        { "15", "15.0.0" },
        { " 14.5\n", "14.5.0" },
        { "14.5.1.2", "14.5.1" },
        { "014.05", "14.5.0" },
        { "18446744073709551615.0", "18446744073709551615.0.0" },
        { "18446744073709551616.0", "18446744073709551616.0" },
        { "14a.5", "14a.5" },
        { "Sonoma", "Sonoma" },
        { "14..5", "14..5" },
        { "14.-5", "14.-5" },
        { "14.+5", "14.+5" },
        { std::nullopt, "Unknown" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(os_version_from(c.product), c.os_version) << c.product.value_or("(none)");
}

// With an empty root there is no list and no tool, so the result is Unknown.
TEST(GetPlatform, PropertyListFirstThenSwVersThenUnknown)
{
    test_support::TempDir root;
    EXPECT_EQ(get_platform_under(root.path()).os_version, "Unknown");

    // The tool prints tab-separated "Key:\tValue" lines, and only ProductVersion is used; 13.6.1
    // already has three parts.
    write_tool(root / "usr/bin/sw_vers", "printf 'ProductName:\\tmacOS\\nProductVersion:\\t13.6.1\\nBuildVersion:\\t22G313\\n'\n");
    EXPECT_EQ(get_platform_under(root.path()).os_version, "13.6.1");

    // A property list without the key falls back to the tool as well.
    test_support::write_file(root / plist_path, "<plist><dict><key>ProductName</key><string>macOS</string></dict></plist>");
    EXPECT_EQ(get_platform_under(root.path()).os_version, "13.6.1");

    // A list that has the key wins over the tool's 13.6.1 and is padded to 15.0.0.
    test_support::write_file(root / plist_path, plist_with("15"));
    EXPECT_EQ(get_platform_under(root.path()).os_version, "15.0.0");

    std::filesystem::remove(root / plist_path);
    // The tool prints a version but exits 1, so its output is ignored.
    write_tool(root / "usr/bin/sw_vers", "echo 'ProductVersion: 14.5'\nexit 1\n");
    EXPECT_EQ(get_platform_under(root.path()).os_version, "Unknown");
}

TEST(GetPlatform, CompactObjectInKeyOrder)
{
    test_support::TempDir root;
    test_support::write_file(root / plist_path, plist_with("14.5"));
    const auto target = get_platform_under(root.path());
    // Keys keep insertion order (os, arch, os_version, hub_version) and dump() adds no spaces.
    EXPECT_EQ(target.to_json().dump(),
              std::string(R"({"os":"macos","arch":"x86_64","os_version":"14.5.0","hub_version":")")
                  + hub_settings::hub_version + "\"}");
    EXPECT_STREQ(hub_settings::hub_version, "0.2.5");

    // A version text that needs escaping stays valid JSON.
    test_support::write_file(root / plist_path, plist_with("14\"beta\\1"));
    // Non-numeric text is kept exactly, quote and backslash included.
    EXPECT_EQ(get_platform_under(root.path()).to_json()["os_version"], "14\"beta\\1");
}
