/*
 * Integration tests of install_package through InstallFixture. They cover a first install, a
 * replacement, refused packages, a destination held open, failed swaps, cancellation, a failed
 * rollback, an unwritable receipt, a failed copy and a failing random source. Most failure tests
 * snapshot the plug-in folders and the receipt, make the install fail, then require both unchanged
 * and no work folder left in backups. Faults are injected by replacing SwapOperations members in
 * InstallEnvironment, by the HookedChecks signature hook, or by a tool root of scripts.
 */
#include <gtest/gtest.h>

#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/src/downloads/install/safe_files.hpp"
#include "tests/integration/install/install_fixture.hpp"
#include "tests/support/failing_random.hpp"
#include "tests/support/mac_standins.hpp"

using namespace install_test;
using test_support::BundleFixture;

namespace {

std::string code_of(const std::expected<MoonbaseReceipt, HubError>& result)
{
    // Turning the result into a code string lets a failed assertion print which error came back.
    return result ? "ok" : std::string(result.error().code());
}

std::string installed_version(const fs::path& bundle)
{
    const auto version = MacChecks(test_support::standin_tool_root()).version(bundle);
    return version.value_or("none");
}

bool is_backup_of(const std::string& name, const std::string& product_id)
{
    const std::string prefix = "moonbase-" + product_id + "-";
    // A backup folder is "moonbase-<product>-" plus exactly six characters; for echo-suite that is
    // a 20-character prefix and 26 characters in all.
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

} // namespace

TEST(InstallPackage, FirstInstallPlacesTheBundlesAndWritesTheReceipt)
{
    InstallFixture fx;
    const auto pkg = fx.package("echo.pkg", { { "Echo.component", "1.4.0" }, { "Echo.vst3", "1.4.0" } });
    const auto receipt = fx.install(pkg);
    ASSERT_EQ(code_of(receipt), "ok");
    // VST3 first, whatever order the payload held them in.
    EXPECT_EQ(*receipt, (MoonbaseReceipt { "echo-suite", "1.4.0", { { "vst3", "Echo.vst3" }, { "au", "Echo.component" } } }));
    EXPECT_EQ(fx.receipt("echo-suite"),
              R"({"product_id":"echo-suite","version":"1.4.0","bundles":[{"format":"vst3","bundle_name":"Echo.vst3"},{"format":"au","bundle_name":"Echo.component"}]})");
    struct stat info;
    ASSERT_EQ(::stat(receipt_path(fx.paths().receipts_dir, "echo-suite").c_str(), &info), 0);
    // Only the permission bits are compared, and they must be 0600: read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    for (const auto& bundle : { fx.paths().vst3_dir / "Echo.vst3", fx.paths().components_dir / "Echo.component" }) {
        // The placed bundles still pass the signature check, so moving them kept their seal.
        EXPECT_TRUE(fx.checks().signature(bundle)) << bundle;
        EXPECT_EQ(installed_version(bundle), "1.4.0");
    }
    // No work folder outlives the call: no expansion, backup or staging folder.
    EXPECT_TRUE(fx.leftovers().empty());
    // Each plug-in folder holds exactly one entry, so nothing staged was left next to the bundles.
    EXPECT_EQ(std::distance(fs::directory_iterator(fx.paths().vst3_dir), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(fx.paths().components_dir), fs::directory_iterator()), 1);
}

TEST(InstallPackage, ReplacementMovesThePredecessorsAsideByInstallPosition)
{
    InstallFixture fx;
    const std::vector<BundleFixture> v1 { { "X.component", "1.0.0" }, { "Y.vst3", "1.0.0" }, { "Z.vst3", "1.0.0" } };
    ASSERT_EQ(code_of(fx.install(fx.package("v1.pkg", v1))), "ok");

    std::vector<std::string> backup_entries;
    // The hook only observes the install and never fails a check.
    fx.checks().on_signature = [&](const fs::path& bundle) -> std::optional<HubError> {
        // The check of the bundles in place runs after the last swap, with the backup complete.
        if (bundle.parent_path() == fx.paths().vst3_dir && backup_entries.empty()) {
            // Other folders in backups are skipped, and only this product's backup is listed.
            for (const auto& folder : fs::directory_iterator(fx.paths().backups_dir)) {
                if (!is_backup_of(folder.path().filename().string(), "echo-suite"))
                    continue;
                for (const auto& entry : fs::directory_iterator(folder))
                    backup_entries.push_back(entry.path().filename().string());
            }
            std::ranges::sort(backup_entries);
        }
        return std::nullopt;
    };
    const auto receipt = fx.install(fx.package("v2.pkg", { { "X.component", "2.0.0" }, { "Y.vst3", "2.0.0" }, { "Z.vst3", "2.0.0" } }));
    ASSERT_EQ(code_of(receipt), "ok");
    ASSERT_EQ(receipt->bundles.size(), 3u);
    // VST3 bundles come first, so the receipt order is Y, Z, X and the AU bundle sits at index 2.
    EXPECT_EQ(receipt->bundles[2], (BundleSpec { "au", "X.component" }));
    std::vector<std::string> expected_entries;
    for (std::size_t i = 0; i < receipt->bundles.size(); ++i)
        expected_entries.push_back(std::to_string(i) + "-" + receipt->bundles[i].bundle_name);
    std::ranges::sort(expected_entries);
    EXPECT_EQ(backup_entries, expected_entries);

    EXPECT_EQ(installed_version(fx.paths().components_dir / "X.component"), "2.0.0");
    EXPECT_EQ(installed_version(fx.paths().vst3_dir / "Y.vst3"), "2.0.0");
    EXPECT_TRUE(fx.leftovers().empty());

    // The same version again is an ordinary install.
    fx.checks().on_signature = nullptr;
    EXPECT_EQ(code_of(fx.install(fx.package("v2-again.pkg", { { "Y.vst3", "2.0.0" } }))), "ok");
    // The new receipt lists only what this package installed.
    EXPECT_EQ(fx.receipt("echo-suite"), R"({"product_id":"echo-suite","version":"2.0.0","bundles":[{"format":"vst3","bundle_name":"Y.vst3"}]})");
}

namespace {

// A package that must be refused: options change how it is built, expected goes to install, and
// code is the error it must give.
struct RefusedCase {
    std::string name;
    std::vector<BundleFixture> bundles;
    test_support::PackageFixture options;
    std::vector<BundleSpec> expected;
    std::string code;
};

class RefusedPackage : public testing::TestWithParam<RefusedCase> {};

// Test names may hold only letters, digits and underscores, so "signed by another team" becomes
// "signed_by_another_team".
std::string case_name(const std::string& text)
{
    std::string name;
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace

TEST_P(RefusedPackage, ChangesNothing)
{
    const auto& c = GetParam();
    InstallFixture fx;
    // A prior install of 0.9.0 is in place, so a refusal must leave a real installation untouched.
    ASSERT_EQ(code_of(fx.install(fx.package("old.pkg", { { "A.vst3", "0.9.0" } }))), "ok");
    const auto before = fx.plugin_folders();
    const auto old_receipt = fx.receipt("echo-suite");
    EXPECT_EQ(code_of(fx.install(fx.package("new.pkg", c.bundles, c.options), c.expected)), c.code);
    EXPECT_EQ(fx.plugin_folders(), before);
    EXPECT_EQ(fx.receipt("echo-suite"), old_receipt);
    EXPECT_TRUE(fx.leftovers().empty());
}

// Among the cases, bundles carrying "1.2.0" and "1.2" in one package are refused with
// INSTALL_PACKAGE.
INSTANTIATE_TEST_SUITE_P(
    InstallPackage, RefusedPackage,
    testing::Values(
        RefusedCase { "unsigned", { { "A.vst3" } }, { .is_signed = false }, {}, "INSTALL_SIGNATURE" },
        RefusedCase { "signed by another team", { { "A.vst3" } }, { .team = "ZZZZZZZZZZ" }, {}, "INSTALL_SIGNATURE" },
        RefusedCase { "not notarised", { { "A.vst3" } }, { .notarized = false }, {}, "INSTALL_NOT_NOTARIZED" },
        RefusedCase { "bundle sealed for another team", { { "A.vst3", "1.0.0", "ZZZZZZZZZZ" } }, {}, {}, "INSTALL_SIGNATURE" },
        RefusedCase { "two versions in one package", { { "A.vst3", "1.2.0" }, { "A.component", "1.2" } }, {}, {}, "INSTALL_PACKAGE" },
        RefusedCase { "an expected bundle missing", { { "A.vst3" } }, {}, { { "vst3", "A.vst3" }, { "au", "A.component" } }, "INSTALL_PACKAGE" },
        RefusedCase { "no bundle", {}, {}, {}, "INSTALL_PACKAGE" }),
    [](const testing::TestParamInfo<RefusedCase>& info) { return case_name(info.param.name); });

TEST(InstallPackage, OnlyExpectedBundlesAreInstalled)
{
    InstallFixture fx;
    // B.component is in the payload but not expected, so it is left out of both the folders and
    // the receipt.
    const auto receipt = fx.install(fx.package("p.pkg", { { "A.vst3" }, { "B.component" } }), { { "vst3", "A.vst3" } });
    ASSERT_EQ(code_of(receipt), "ok");
    EXPECT_EQ(receipt->bundles, (std::vector<BundleSpec> { { "vst3", "A.vst3" } }));
    EXPECT_FALSE(fs::exists(fx.paths().components_dir / "B.component"));
}

TEST(InstallPackage, ADestinationInUseStopsTheInstall)
{
    InstallFixture fx;
    ASSERT_EQ(code_of(fx.install(fx.package("v1.pkg", { { "A.vst3", "1.0.0" } }))), "ok");
    const auto before = fx.plugin_folders();
    // This process holds a file of the installed bundle, as a running host would; lsof sees it.
    const int held = ::open((fx.paths().vst3_dir / "A.vst3/Contents/Info.plist").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // The install is stopped while the file is held open, before anything is moved.
    EXPECT_EQ(code_of(fx.install(fx.package("v2.pkg", { { "A.vst3", "2.0.0" } }))), "INSTALL_HOST_RUNNING");
    ::close(held);
    // The comparison runs after the descriptor is closed and finds the earlier install unchanged.
    EXPECT_EQ(fx.plugin_folders(), before);
    EXPECT_TRUE(fx.leftovers().empty());
}

namespace {

// Makes the n-th call (1-based) of a swap operation fail; the real operation runs otherwise.
template <class Operation>
Operation fail_nth(Operation real, int n, auto failure)
{
    // The counter sits behind a shared_ptr so that every copy of the returned callable counts the
    // same calls.
    auto calls = std::make_shared<int>(0);
    return [real, n, failure, calls](const auto&... arguments) {
        // Only call n returns the failure; calls before and after it reach the real operation.
        return ++*calls == n ? failure : real(arguments...);
    };
}

const auto storage_failure = std::expected<void, HubError>(std::unexpected(HubError::INSTALL_STORAGE));

// An install of A.vst3, B.vst3 and C.component (v2) over A.vst3 and C.component (v1), made to fail
// during the swap by `arrange`.
struct SwapCase {
    std::string name;
    // arrange runs before the snapshot, so files or links it adds are part of the state that must
    // survive.
    std::function<void(InstallFixture&, InstallEnvironment&)> arrange;
    std::string code;
};

class FailedSwap : public testing::TestWithParam<SwapCase> {};

} // namespace

TEST_P(FailedSwap, RestoresEveryReplacedBundleAndRemovesEveryNewOne)
{
    const auto& c = GetParam();
    InstallFixture fx;
    ASSERT_EQ(code_of(fx.install(fx.package("v1.pkg", { { "A.vst3", "1.0.0" }, { "C.component", "1.0.0" } }))), "ok");
    const auto pkg = fx.package("v2.pkg", { { "A.vst3", "2.0.0" }, { "B.vst3", "2.0.0" }, { "C.component", "2.0.0" } });
    InstallEnvironment environment;
    c.arrange(fx, environment);
    const auto before = fx.plugin_folders();
    const auto old_receipt = fx.receipt("echo-suite");
    // The environment carries the replaced operations into the install.
    EXPECT_EQ(code_of(fx.install(pkg, {}, [] { return false; }, environment)), c.code);
    EXPECT_EQ(fx.plugin_folders(), before);
    EXPECT_EQ(fx.receipt("echo-suite"), old_receipt);
    EXPECT_TRUE(fx.leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    InstallPackage, FailedSwap,
    testing::Values(
        SwapCase { "second move aside fails",
                   [](InstallFixture&, InstallEnvironment& env) {
                       // Renames: A aside, A in, B in, C aside (the 4th), C in (A and B in walk order).
                       env.operations.rename = fail_nth(SwapOperations::real().rename, 4, storage_failure);
                   },
                   "INSTALL_STORAGE" },
        SwapCase { "a rename into place fails",
                   [](InstallFixture&, InstallEnvironment& env) {
                       // The third rename is B moving into place, while A has already been
                       // swapped.
                       env.operations.rename = fail_nth(SwapOperations::real().rename, 3, storage_failure);
                   },
                   "INSTALL_STORAGE" },
        SwapCase { "the last rename into place fails",
                   [](InstallFixture&, InstallEnvironment& env) {
                       // The fifth rename is C moving in, after both A and B were swapped, so all
                       // of them must be undone.
                       env.operations.rename = fail_nth(SwapOperations::real().rename, 5, storage_failure);
                   },
                   "INSTALL_STORAGE" },
        SwapCase { "a folder flush fails",
                   [](InstallFixture&, InstallEnvironment& env) {
                       // The second folder flush fails, partway through the swaps.
                       env.operations.sync_folder = fail_nth(SwapOperations::real().sync_folder, 2, storage_failure);
                   },
                   "INSTALL_STORAGE" },
        SwapCase { "a destination status is unreadable",
                   [](InstallFixture&, InstallEnvironment& env) {
                       // The third status query reports Unreadable in place of the destination's
                       // real status.
                       env.operations.status = fail_nth(SwapOperations::real().status, 3, SwapOperations::Status::Unreadable);
                   },
                   "INSTALL_STORAGE" },
        SwapCase { "a placed bundle fails its signature",
                   [](InstallFixture& fx, InstallEnvironment&) {
                       fx.checks().on_signature = [&fx](const fs::path& bundle) -> std::optional<HubError> {
                           // Only the placed C.component fails, and its check comes after every
                           // swap, so all of them must be rolled back.
                           if (bundle == fx.paths().components_dir / "C.component")
                               return HubError::INSTALL_SIGNATURE;
                           return std::nullopt;
                       };
                   },
                   "INSTALL_SIGNATURE" },
        SwapCase { "a destination is a file",
                   [](InstallFixture& fx, InstallEnvironment&) {
                       // A plain file sits where the new B.vst3 would go.
                       test_support::write_file(fx.paths().vst3_dir / "B.vst3", "not a bundle");
                   },
                   "INSTALL_UNSAFE_PATH" },
        SwapCase { "a destination is a link to a folder",
                   [](InstallFixture& fx, InstallEnvironment&) {
                       // The last bundle's destination, so that both earlier swaps are rolled back.
                       fs::rename(fx.paths().components_dir / "C.component", fx.scratch("C.component"));
                       fs::create_directory_symlink(fx.scratch("C.component"), fx.paths().components_dir / "C.component");
                   },
                   "INSTALL_UNSAFE_PATH" },
        SwapCase { "a destination is a dangling link",
                   [](InstallFixture& fx, InstallEnvironment&) {
                       // B.vst3's destination is a link to a path that does not exist.
                       fs::create_symlink(fx.scratch("nowhere"), fx.paths().vst3_dir / "B.vst3");
                   },
                   "INSTALL_UNSAFE_PATH" }),
    [](const testing::TestParamInfo<SwapCase>& info) { return case_name(info.param.name); });

// Call 1 of the cancel predicate is before the copies; calls 2 and 3 open the swaps of the first
// and the second bundle.
class CancelledInstall : public testing::TestWithParam<int> {};

TEST_P(CancelledInstall, StopsAndRestoresEverything)
{
    const int cancel_at_call = GetParam();
    InstallFixture fx;
    ASSERT_EQ(code_of(fx.install(fx.package("v1.pkg", { { "A.vst3", "1.0.0" } }))), "ok");
    const auto pkg = fx.package("v2.pkg", { { "A.vst3", "2.0.0" }, { "B.vst3", "2.0.0" } });
    const auto before = fx.plugin_folders();
    int calls = 0;
    bool copied = false;
    fx.checks().on_signature = [&](const fs::path& bundle) -> std::optional<HubError> {
        // Bundles checked inside a ".orvane-moonbase-" folder are staged copies, so copied records
        // whether copying began.
        copied = copied || bundle.parent_path().filename().string().starts_with(".orvane-moonbase-");
        return std::nullopt;
    };
    // Each run cancels at a different call of the predicate and must return DOWNLOAD_CANCELLED.
    EXPECT_EQ(code_of(fx.install(pkg, {}, [&] { return ++calls == cancel_at_call; })), "DOWNLOAD_CANCELLED");
    // Cancelling at the first call stops the install before any bundle is copied.
    EXPECT_EQ(copied, cancel_at_call > 1);
    EXPECT_EQ(fx.plugin_folders(), before);
    EXPECT_TRUE(fx.leftovers().empty());
}

std::string cancel_point(const testing::TestParamInfo<int>& info)
{
    const char* names[] = { "before_the_copies", "before_the_first_swap", "between_two_swaps" };
    // Parameters run from 1 to 3, so param - 1 indexes the three names.
    return names[info.param - 1];
}

INSTANTIATE_TEST_SUITE_P(InstallPackage, CancelledInstall, testing::Values(1, 2, 3), cancel_point);

TEST(InstallPackage, AFailedRollbackKeepsTheBackupFolder)
{
    InstallFixture fx;
    ASSERT_EQ(code_of(fx.install(fx.package("v1.pkg", { { "A.vst3", "1.0.0" }, { "C.component", "1.0.0" } }))), "ok");
    const auto old_receipt = fx.receipt("echo-suite");
    const auto real = SwapOperations::real();
    InstallEnvironment environment;
    // The second folder flush fails, which starts a rollback.
    environment.operations.sync_folder = fail_nth(real.sync_folder, 2, storage_failure);
    // Moving A back fails, as when another process re-created its destination meanwhile.
    environment.operations.rename = [&](const fs::path& from, const fs::path& to) {
        // Only the move back of A's backup, "0-A.vst3", fails; every other rename is real.
        if (from.filename() == "0-A.vst3")
            return storage_failure;
        return real.rename(from, to);
    };
    const auto pkg = fx.package("v2.pkg", { { "A.vst3", "2.0.0" }, { "C.component", "2.0.0" } });
    // When a bundle cannot be restored, the result is INSTALL_RECOVERY_REQUIRED, not the flush's
    // storage error.
    EXPECT_EQ(code_of(fx.install(pkg, {}, [] { return false; }, environment)), "INSTALL_RECOVERY_REQUIRED");

    const auto leftovers = fx.leftovers();
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_TRUE(is_backup_of(leftovers[0], "echo-suite")) << leftovers[0];
    // A's old version survives only in the backup folder, which is kept.
    const auto kept = fx.paths().backups_dir / leftovers[0] / "0-A.vst3";
    EXPECT_EQ(installed_version(kept), "1.0.0");
    // A's destination stays empty, while C is restored and the receipt is unchanged.
    EXPECT_FALSE(fs::exists(fx.paths().vst3_dir / "A.vst3"));
    EXPECT_EQ(installed_version(fx.paths().components_dir / "C.component"), "1.0.0");
    EXPECT_EQ(fx.receipt("echo-suite"), old_receipt);
}

TEST(InstallPackage, AReceiptThatCannotBeWrittenLeavesTheNewBundlesInstalled)
{
    // The receipt path is blocked in two ways: by a link to another file, or by a folder.
    for (const bool as_link : { false, true }) {
        InstallFixture fx;
        const auto target = receipt_path(fx.paths().receipts_dir, "echo-suite");
        if (as_link) {
            test_support::write_file(fx.scratch("other.json"), "{}");
            fs::create_symlink(fx.scratch("other.json"), target);
        } else {
            fs::create_directory(target);
        }
        // The error is reported, but the new bundle stays in place and no work folder is left.
        EXPECT_EQ(code_of(fx.install(fx.package("p.pkg", { { "A.vst3", "3.0.0" } }))), "INSTALL_UNSAFE_PATH");
        EXPECT_EQ(installed_version(fx.paths().vst3_dir / "A.vst3"), "3.0.0");
        EXPECT_TRUE(fx.leftovers().empty());
        if (as_link) {
            // The link's target keeps its content, so the receipt was not written through the
            // link.
            EXPECT_EQ(test_support::read_file(fx.scratch("other.json")), "{}");
        }
    }
}

TEST(InstallPackage, AFailedCopyRemovesItsStagingFolders)
{
    InstallFixture fx;
    ASSERT_EQ(code_of(fx.install(fx.package("v1.pkg", { { "A.vst3", "1.0.0" } }))), "ok");
    const auto before = fx.plugin_folders();
    // A tool root whose ditto copies half a bundle and fails.
    const fs::path tools = fx.scratch("tools");
    test_support::write_file(tools / "usr/bin/ditto", "#!/bin/sh\nmkdir -p \"$2/Contents\"\nexit 1\n");
    // owner_all makes the script executable so that the install can run it.
    fs::permissions(tools / "usr/bin/ditto", fs::perms::owner_all);
    InstallEnvironment environment;
    environment.tool_root = tools.string();
    // install_package is called directly because fixture.install would replace this tool root.
    const auto result = install_package(fx.package("v2.pkg", { { "A.vst3", "2.0.0" }, { "A.component", "2.0.0" } }), "echo-suite",
                                         {}, fx.paths(), fx.checks(), [] { return false; }, environment);
    EXPECT_EQ(code_of(result), "INSTALL_STORAGE");
    EXPECT_EQ(fx.plugin_folders(), before);
    EXPECT_TRUE(fx.leftovers().empty());
}

TEST(InstallPackage, NoRandomBytesForAWorkFolderIsAStorageFailure)
{
    InstallFixture fx;
    ASSERT_EQ(code_of(fx.install(fx.package("v1.pkg", { { "A.vst3", "1.0.0" } }))), "ok");
    const auto before = fx.plugin_folders();
    const auto old_receipt = fx.receipt("echo-suite");
    const auto package = fx.package("v2.pkg", { { "A.vst3", "2.0.0" } });
    // The random source fails from the first bundle check on, after the expansion folder was named:
    // the staging folder cannot be.
    std::optional<test_support::FailingRandomSource> failing;
    // The failing source is emplaced once, at the first check, and stays alive through the rest of
    // the install and the write below.
    fx.checks().on_signature = [&](const fs::path&) -> std::optional<HubError> {
        if (!failing)
            failing.emplace();
        return std::nullopt;
    };
    EXPECT_EQ(code_of(fx.install(package)), "INSTALL_STORAGE");
    EXPECT_EQ(fx.plugin_folders(), before);
    EXPECT_TRUE(fx.leftovers().empty());
    EXPECT_EQ(fx.receipt("echo-suite"), old_receipt);
    // The receipt's temporary file needs a random name too.
    EXPECT_EQ(orvane_hub::downloads::install::atomic_write(fx.paths().receipts_dir / "other.json", std::string_view("{}")),
              std::unexpected(HubError::INSTALL_STORAGE));
    EXPECT_FALSE(fs::exists(fx.paths().receipts_dir / "other.json"));
}
