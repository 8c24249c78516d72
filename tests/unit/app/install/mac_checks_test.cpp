/*
 * Tests the macOS install checks: the code-signing requirement text, the reading of a package
 * signature report, the audio host matcher, and the MacChecks methods that run system tools.
 * ScriptedTools builds a fake root in a temp dir in which each tool path holds a shell script; the
 * script writes its arguments to a ".args" file beside itself, prints a prepared ".out" file and
 * then ends as told. MacChecks is built on that root, so it runs these scripts in place of the
 * real tools. Each test compares the returned code with the expected one and reads back the
 * argument file to check the exact command line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/src/downloads/install/mac_checks.hpp"
#include "app/src/downloads/install/signing.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using orvane_hub::HubError;
using orvane_hub::downloads::install::bundle_requirement;
using orvane_hub::downloads::install::host_process;
using orvane_hub::downloads::install::MacChecks;
using orvane_hub::downloads::install::package_signature_ok;
using orvane_hub::downloads::install::team_identifier;
using test_support::TempDir;

namespace {

// A tool root of tiny scripts: each tool records its arguments (one per line) beside itself, prints
// a prepared output and ends as told.
class ScriptedTools {
public:
    // `ending` is a shell command such as "exit 1" or "kill -KILL $$".
    void tool(const std::string& macos_path, const std::string& output, const std::string& ending = "exit 0")
    {
        // The output goes into a sibling file that the script prints with cat, so any bytes,
        // including ones that are not UTF-8, reach the caller unchanged and need no shell quoting.
        const fs::path script = path(macos_path);
        test_support::write_file(fs::path(script.string() + ".out"), output);
        // printf writes each argument on its own line, so an argument with spaces such as "/some
        // where/My Plug.pkg" stays on one line; the ending runs last, so a kill ends the script
        // only after its output was printed.
        test_support::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat \"$0.out\"\n" + ending + "\n");
        ::chmod(script.c_str(), 0755);
    }
    void remove(const std::string& macos_path) { fs::remove(path(macos_path)); }

    // The arguments of the last run, one per line; nothing when the tool did not run.
    std::optional<std::string> arguments(const std::string& macos_path) const
    {
        // The file is removed after it is read, so each call reports only the runs since the
        // previous call, and a later nullopt shows that the tool did not run again.
        const fs::path file = path(macos_path).string() + ".args";
        if (!fs::exists(file))
            return std::nullopt;
        auto text = test_support::read_file(file);
        fs::remove(file);
        return text;
    }

    // Each call builds a MacChecks on the fake root, so the tool paths it uses resolve under the
    // temp dir.
    MacChecks checks() const { return MacChecks(m_root.path()); }
    // A place under the fake root for destination folders handed to idle.
    fs::path scratch(const std::string& name) const { return m_root / "scratch" / name; }

private:
    // Joins plain strings instead of using operator/, because operator/ with an absolute right
    // side would drop the root; "/usr/sbin/pkgutil" therefore lands at <root>/usr/sbin/pkgutil.
    fs::path path(const std::string& macos_path) const { return m_root.path().string() + macos_path; }
    TempDir m_root;
};

// Reduces a result to "ok" or its error code, so the expectations compare plain strings.
std::string code_of(const std::expected<void, HubError>& result)
{
    return result ? "ok" : std::string(result.error().code());
}

// Builds a report shaped like the output of pkgutil --check-signature: a status line indented
// under the package line, then a numbered certificate chain whose first entry is the given line.
std::string report_with(const std::string& status, const std::string& certificate_line)
{
    return "Package \"Example.pkg\":\n   " + status + "\n   Certificate Chain:\n" + certificate_line
        + "\n       Expires: 2031-01-11\n    2. Developer ID Certification Authority\n    3. Apple Root CA\n";
}

const std::string distribution = "Status: signed by a developer certificate issued by Apple for distribution";
// Entry 1 of the chain, ending in the team identifier in parentheses, which is the form the parser
// accepts.
const std::string installer_line = "    1. Developer ID Installer: Orvane Audio (" + std::string(team_identifier) + ")";

} // namespace

TEST(BundleRequirement, IsTheDeveloperIdRequirementForOurTeam)
{
    // The exact size pins the whole requirement text, so an edit anywhere in it shows up here as
    // well as in the pieces checked below.
    EXPECT_EQ(bundle_requirement.size(), 186u);
    EXPECT_TRUE(bundle_requirement.starts_with("anchor apple generic and "));
    EXPECT_NE(bundle_requirement.find("certificate 1[field.1.2.840.113635.100.6.2.6]"), std::string_view::npos);
    EXPECT_NE(bundle_requirement.find("certificate leaf[field.1.2.840.113635.100.6.1.13]"), std::string_view::npos);
    EXPECT_TRUE(bundle_requirement.ends_with("certificate leaf[subject.OU] = \"" + std::string(team_identifier) + "\""));
}

TEST(PackageSignatureOk, ReadsTheStatusAndTheFirstCertificateLine)
{
    const std::string team = std::string(team_identifier);
    struct Case {
        std::string name;
        std::string report;
        bool ok;
    };
    // Read together, the cases require the signed status phrase somewhere on a line, even inside
    // another one. They also require that the first line numbered exactly "1." with a following
    // space, after any spaces or tabs, be an installer certificate ending in the team in
    // parentheses; lines after it are not consulted, and CRLF line ends are allowed.
    const Case cases[] {
        { "distribution status and installer certificate", report_with(distribution, installer_line), true },
        { "trusted by macOS", report_with("Status: signed by a certificate trusted by macOS", installer_line), true },
        { "application certificate instead", report_with(distribution, "    1. Developer ID Application: Orvane Audio (" + team + ")"), false },
        { "another team", report_with(distribution, "    1. Developer ID Installer: Someone Else (ZZZZZZZZZZ)"), false },
        { "team without parentheses", report_with(distribution, "    1. Developer ID Installer: Orvane Audio " + team), false },
        { "no status", report_with("Status: no signature", installer_line), false },
        { "status inside another line counts", "Package: x Status: signed by a certificate trusted by macOS!\n" + installer_line + "\n", true },
        { "certificate line not indented", report_with(distribution, "1. Developer ID Installer: Orvane Audio (" + team + ")"), true },
        { "tab-indented, CRLF lines", "Status: signed by a certificate trusted by macOS\r\n\t1. Developer ID Installer: O (" + team + ")\r\n", true },
        { "no certificate line", "Status: signed by a certificate trusted by macOS\n   Developer ID Installer: O (" + team + ")\n", false },
        { "11. is not 1.", report_with(distribution, "   11. Developer ID Installer: O (" + team + ")"), false },
        { "1. without a space", report_with(distribution, "   1.Developer ID Installer: O (" + team + ")"), false },
        { "a later good line does not rescue the first", report_with(distribution, "    1. Developer ID Application: O (" + team + ")\n" + installer_line), false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(package_signature_ok(c.report), c.ok) << c.name;
}

TEST(HostProcess, FindsAudioHostsByNameOrApplicationFolder)
{
    struct Case {
        std::string line;
        bool host;
    };
    // Read across the table: a name may count only as the whole trimmed last path element (so
    // "alive" and "osxfl-helper" miss), or anywhere in the line, or through an application folder
    // whose ".app" ending is exact. Letters match in any ASCII case, and a bare
    // ".app/contents/macos" path or another program's bundle is not a host.
    const Case cases[] {
        { "/Applications/Ableton Live 12 Suite.app/Contents/MacOS/Live", true },
        { "/Applications/Live.app/Contents/MacOS/LIVE", true },
        { "  OsXfl  ", true },
        { "/usr/bin/livestream", false },
        { "/usr/bin/alive", false },
        { "osxfl-helper", false },
        { "/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X", true },
        { "Logic Pro Helper Tool", true },
        { "/opt/bin/myreaperthing", true },
        { "/Applications/Cubase 13.app/Contents/MacOS/helper", true },
        { "/Applications/CUBASE 13.APP/CONTENTS/MACOS/helper", true },
        { "/Applications/Cubase 13/Contents/MacOS/helper", false },
        { "/Applications/Cubase.appx/Contents/MacOS/helper", false },
        { "/System/Library/Frameworks/AudioToolbox.framework/XPCServices/AUHostingService.xpc/Contents/MacOS/AUHostingService", true },
        { "AudioPluginHost", true },
        { "/Applications/Bitwig Studio.app/Contents/MacOS/BitwigPluginHost-X64-SSE41", true },
        { ".app/contents/macos/x", false },
        { "/Applications/Safari.app/Contents/MacOS/Safari", false },
        { "kworker/0:1-events", false },
        { "", false },
        // Bytes that are not UTF-8 are read as they stand and never past the end of the line.
        { "\xF0", false },
        { "live\xF0", false },
        { "\xE2\x80", false },
        { "\x80\x80\x80\x80\x80", false },
        { "\xC0\xA0live", false },
        { "  Live\xE2\x80\xA9", true },
        { "/Applications/Reaper.app/Contents/MacOS/\x80\xF4\x90", true },
    };
    for (const auto& c : cases) {
        // An exact-size heap copy of the line, so that the sanitizer sees any read past its end.
        const auto bytes = std::make_unique<char[]>(c.line.size());
        std::copy(c.line.begin(), c.line.end(), bytes.get());
        // The view covers exactly the copied bytes, with no terminator after them.
        EXPECT_EQ(host_process(std::string_view(bytes.get(), c.line.size())), c.host) << c.line;
    }
}

TEST(MacChecksPackage, DecidesOnTheReportAndTheAssessment)
{
    const std::string good_report = report_with(distribution, installer_line);
    struct Case {
        std::string name;
        std::string report;
        std::string pkgutil_ending;
        std::optional<std::string> spctl_ending; // none: spctl missing
        std::string expected;
    };
    // The cases give the order of outcomes: a failing or killed pkgutil, or a report the parser
    // rejects, gives the signature error. With pkgutil sound, a failing or killed spctl means not
    // notarised, but a missing spctl is a signature error. Leading bytes that are not UTF-8 do not
    // stop the report from being read.
    const Case cases[] {
        { "signed and notarised", good_report, "exit 0", "exit 0", "ok" },
        { "pkgutil fails", good_report, "exit 1", "exit 0", "INSTALL_SIGNATURE" },
        { "pkgutil killed", good_report, "kill -KILL $$", "exit 0", "INSTALL_SIGNATURE" },
        { "report not ours", report_with(distribution, "    1. Developer ID Installer: X (ZZZZZZZZZZ)"), "exit 0", "exit 0", "INSTALL_SIGNATURE" },
        { "report not UTF-8 still read", "\xff\xfe" + good_report, "exit 0", "exit 0", "ok" },
        { "spctl rejects", good_report, "exit 0", "exit 3", "INSTALL_NOT_NOTARIZED" },
        { "spctl killed", good_report, "exit 0", "kill -TERM $$", "INSTALL_NOT_NOTARIZED" },
        { "spctl missing", good_report, "exit 0", std::nullopt, "INSTALL_SIGNATURE" },
    };
    for (const auto& c : cases) {
        // A fresh ScriptedTools for each case gives it its own temp root, so no script or .args
        // file from an earlier case lingers.
        ScriptedTools tools;
        tools.tool("/usr/sbin/pkgutil", c.report, c.pkgutil_ending);
        // Leaving spctl unwritten means no script exists at its path, which stands for a tool
        // absent from the system.
        if (c.spctl_ending)
            tools.tool("/usr/sbin/spctl", "", *c.spctl_ending);
        EXPECT_EQ(code_of(tools.checks().package("/some where/My Plug.pkg")), c.expected) << c.name;
        // The command line is checked even in the failing cases: the path with spaces must arrive
        // as one argument after --check-signature.
        EXPECT_EQ(tools.arguments("/usr/sbin/pkgutil"), "--check-signature\n/some where/My Plug.pkg\n") << c.name;
    }

    ScriptedTools tools;
    tools.tool("/usr/sbin/pkgutil", good_report);
    tools.tool("/usr/sbin/spctl", "");
    EXPECT_EQ(code_of(tools.checks().package("/p/x.pkg")), "ok");
    // --type install makes spctl assess the file as an installer package, with the path as the
    // last argument.
    EXPECT_EQ(tools.arguments("/usr/sbin/spctl"), "--assess\n--type\ninstall\n/p/x.pkg\n");

    ScriptedTools no_pkgutil;
    // An empty root has no pkgutil at all, and that must also end in the signature error rather
    // than in success.
    EXPECT_EQ(code_of(no_pkgutil.checks().package("/p/x.pkg")), "INSTALL_SIGNATURE");
}

TEST(MacChecksExpandAndSignature, RunTheirCommandLinesAndReadOnlyTheStatus)
{
    ScriptedTools tools;
    tools.tool("/usr/sbin/pkgutil", "anything");
    // expand reads only pkgutil's exit status, so any output passes, while a failing or absent
    // tool gives the package error.
    EXPECT_EQ(code_of(tools.checks().expand("/p/x.pkg", "/w/payload")), "ok");
    EXPECT_EQ(tools.arguments("/usr/sbin/pkgutil"), "--expand-full\n/p/x.pkg\n/w/payload\n");
    tools.tool("/usr/sbin/pkgutil", "", "exit 1");
    EXPECT_EQ(code_of(tools.checks().expand("/p/x.pkg", "/w/payload")), "INSTALL_PACKAGE");
    tools.remove("/usr/sbin/pkgutil");
    EXPECT_EQ(code_of(tools.checks().expand("/p/x.pkg", "/w/payload")), "INSTALL_PACKAGE");

    tools.tool("/usr/bin/codesign", "");
    EXPECT_EQ(code_of(tools.checks().signature("/P/My Plug.vst3")), "ok");
    // codesign gets --deep and --strict, and the requirement is prefixed with "=", which makes
    // codesign read the -R value as requirement text rather than as a file name.
    EXPECT_EQ(tools.arguments("/usr/bin/codesign"),
              "--verify\n--deep\n--strict\n-R\n=" + std::string(bundle_requirement) + "\n/P/My Plug.vst3\n");
    // Every non-zero exit and a kill alike give the signature error.
    for (const std::string ending : { "exit 1", "exit 3", "kill -KILL $$" }) {
        tools.tool("/usr/bin/codesign", "", ending);
        EXPECT_EQ(code_of(tools.checks().signature("/P/A.vst3")), "INSTALL_SIGNATURE") << ending;
    }
    tools.remove("/usr/bin/codesign");
    EXPECT_EQ(code_of(tools.checks().signature("/P/A.vst3")), "INSTALL_SIGNATURE");
}

TEST(MacChecksVersion, TrimsAndChecksTheText)
{
    struct Case {
        std::string output;
        std::string ending;
        std::optional<std::string> version;
    };
    // The cases require trimming of ASCII and Unicode spaces at both ends, then a non-empty result
    // of at most 32 bytes (32 nines pass, 33 fail) made only of ASCII letters, digits and ". - _
    // +". A space or slash inside, a byte above ASCII, or a plutil that fails or is killed gives
    // no version.
    const Case cases[] {
        { "1.2.3\n", "exit 0", "1.2.3" },
        { "  1.2.3 \t\r\n", "exit 0", "1.2.3" },
        { "\xc2\xa0" "2.0\xe3\x80\x80\n", "exit 0", "2.0" }, // Unicode spaces trimmed too
        { "1.2.3-beta_4+build.7\n", "exit 0", "1.2.3-beta_4+build.7" },
        { "", "exit 0", std::nullopt },
        { "   \n", "exit 0", std::nullopt },
        { std::string(32, '9') + "\n", "exit 0", std::string(32, '9') },
        { std::string(33, '9') + "\n", "exit 0", std::nullopt },
        { "1.2 beta\n", "exit 0", std::nullopt },
        { "1.2/3\n", "exit 0", std::nullopt },
        { "1.2.3\xff\n", "exit 0", std::nullopt },
        { "1.2.\xc3\xa9\n", "exit 0", std::nullopt },
        { "1.2.3\n", "exit 1", std::nullopt },
        { "1.2.3\n", "kill -KILL $$", std::nullopt },
    };
    for (const auto& c : cases) {
        ScriptedTools tools;
        tools.tool("/usr/bin/plutil", c.output, c.ending);
        EXPECT_EQ(tools.checks().version("/P/My Plug.vst3"), c.version) << c.output;
        // plutil is pointed at Contents/Info.plist inside the bundle and told to write the raw
        // CFBundleShortVersionString to standard output through "-o -".
        EXPECT_EQ(tools.arguments("/usr/bin/plutil"),
                  "-extract\nCFBundleShortVersionString\nraw\n-o\n-\n/P/My Plug.vst3/Contents/Info.plist\n");
    }
    ScriptedTools none;
    // Without plutil present, version returns nothing instead of failing.
    EXPECT_EQ(none.checks().version("/P/A.vst3"), std::nullopt);
}

TEST(MacChecksIdle, ReadsTheProcessListThenTheOpenFiles)
{
    // Only processes that are not hosts, with LF and CRLF line ends mixed.
    const std::string quiet_ps = "/sbin/launchd\n/usr/libexec/logd\r\n/Applications/Safari.app/Contents/MacOS/Safari\n";
    struct Case {
        std::string name;
        std::optional<std::string> ps_output; // none: ps missing
        std::string ps_ending;
        std::optional<std::string> lsof_output; // none: lsof missing
        std::string lsof_ending;
        std::string expected;
    };
    // A ps that fails, is killed, is absent or prints output that is not UTF-8 gives the
    // host-check error, and a host in its list gives host-running. lsof with -t prints process
    // ids, so any output means the destination is in use whatever the exit; silent output passes
    // with exit 0 or 1, while exit 2, a kill or a missing lsof is a check error.
    const Case cases[] {
        { "nothing running, nothing open", quiet_ps, "exit 0", "", "exit 1", "ok" },
        { "lsof silent with 0", quiet_ps, "exit 0", "", "exit 0", "ok" },
        { "a host in the list", quiet_ps + "/Applications/REAPER.app/Contents/MacOS/REAPER\n", "exit 0", "", "exit 1", "INSTALL_HOST_RUNNING" },
        { "a host on a CRLF line", "x\r\nLive\r\n", "exit 0", "", "exit 1", "INSTALL_HOST_RUNNING" },
        { "ps fails", quiet_ps, "exit 1", "", "exit 1", "INSTALL_HOST_CHECK" },
        { "ps killed", quiet_ps, "kill -KILL $$", "", "exit 1", "INSTALL_HOST_CHECK" },
        { "ps output not UTF-8", quiet_ps + "\xc0\xaf\n", "exit 0", "", "exit 1", "INSTALL_HOST_CHECK" },
        { "ps missing", std::nullopt, "exit 0", "", "exit 1", "INSTALL_HOST_CHECK" },
        { "lsof lists a process, exit 1", quiet_ps, "exit 0", "4242\n", "exit 1", "INSTALL_HOST_RUNNING" },
        { "lsof lists a process, exit 0", quiet_ps, "exit 0", "4242\n4243\n", "exit 0", "INSTALL_HOST_RUNNING" },
        { "lsof lists a process, killed", quiet_ps, "exit 0", "4242\n", "kill -KILL $$", "INSTALL_HOST_RUNNING" },
        { "lsof silent with 2", quiet_ps, "exit 0", "", "exit 2", "INSTALL_HOST_CHECK" },
        { "lsof silent, killed", quiet_ps, "exit 0", "", "kill -KILL $$", "INSTALL_HOST_CHECK" },
        { "lsof missing", quiet_ps, "exit 0", std::nullopt, "exit 0", "INSTALL_HOST_CHECK" },
    };
    for (const auto& c : cases) {
        ScriptedTools tools;
        if (c.ps_output)
            tools.tool("/bin/ps", *c.ps_output, c.ps_ending);
        if (c.lsof_output)
            tools.tool("/usr/sbin/lsof", *c.lsof_output, c.lsof_ending);
        // The destination is created inside the fake root so that lsof is given an existing
        // folder; the next test shows that a missing one skips lsof.
        const fs::path dest = tools.scratch("My Plug.vst3");
        fs::create_directories(dest);
        EXPECT_EQ(code_of(tools.checks().idle(dest)), c.expected) << c.name;
        if (c.ps_output) {
            EXPECT_EQ(tools.arguments("/bin/ps"), "-axo\ncomm=\n") << c.name;
        }
        // lsof runs only once the process list was read and named no host.
        const bool lsof_runs = c.lsof_output && (c.expected == "ok" || c.name.starts_with("lsof"));
        // Read before the branch, so the .args file is removed in every case.
        const auto lsof_arguments = tools.arguments("/usr/sbin/lsof");
        if (lsof_runs) {
            // -n and -P skip host and port name lookups, -t prints only process ids, and +D
            // searches the destination folder recursively.
            EXPECT_EQ(lsof_arguments, "-nP\n-t\n+D\n" + dest.string() + "\n") << c.name;
        } else {
            EXPECT_EQ(lsof_arguments, std::nullopt) << c.name;
        }
    }
}

TEST(MacChecksIdle, SkipsTheOpenFilesOfADestinationThatDoesNotExist)
{
    ScriptedTools tools;
    tools.tool("/bin/ps", "/sbin/launchd\n");
    tools.tool("/usr/sbin/lsof", "4242\n", "exit 0");
    // With the destination absent, lsof is not run even though its script would report a process,
    // so the result is ok.
    EXPECT_EQ(code_of(tools.checks().idle(tools.scratch("Missing.vst3"))), "ok");
    EXPECT_EQ(tools.arguments("/usr/sbin/lsof"), std::nullopt);

    // A host in the ps output still wins when the destination is missing, so the process check is
    // not skipped along with lsof.
    tools.tool("/bin/ps", "/sbin/launchd\n/Applications/FL Studio 21.app/Contents/MacOS/OsxFL\n");
    EXPECT_EQ(code_of(tools.checks().idle(tools.scratch("Missing.vst3"))), "INSTALL_HOST_RUNNING");
}
