/*
 * End-to-end tests of the install command, run through Fixture against the store simulator. A run
 * checks its arguments, takes a value from the cancel counter, asks for the product record and a
 * download link, downloads the package into a per-run folder under the backups folder, and passes
 * it to the install engine, which writes the bundles and a receipt. The cases cover the order of
 * these steps, refusal by the busy gate, cancels at each stage, size and link checks, and engine
 * failures. Most cases end with expect_clean_and_free, which proves that no download folder is
 * left behind and that the gate is free.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/src/downloads/install/mac_checks.hpp"
#include "app/src/downloads/install/moonbase/receipt.hpp"
#include "tests/integration/install_command/install_command_fixture.hpp"
#include "tests/support/failing_random.hpp"
#include "tests/support/mac_standins.hpp"

namespace install_command_test {
namespace {

// Builds the rejection payload shape, such as {"code":"MOONBASE_INVALID"}, so that answers can be
// compared whole.
Json code(const char* c)
{
    return { { "code", c } };
}

std::uint64_t package_size(Fixture& f, const std::string& file)
{
    // The package file's size on disk, which is what a complete download reports as its byte
    // count.
    return fs::file_size(f.sim.packages() / file);
}

using orvane_hub::downloads::install::MacChecks;
using orvane_hub::downloads::install::moonbase::PackageChecks;

// The stand-in tools' checks, except that the first `faults` bundle signature checks throw, as a
// fault deep in the install engine would.
class ThrowingSignatureCheck final : public PackageChecks {
public:
    // The number of signature checks that throw before the checks start passing through.
    explicit ThrowingSignatureCheck(int faults) : m_faults(faults) {}

    std::expected<void, orvane_hub::HubError> idle(const fs::path& dest) const override { return m_tools.idle(dest); }
    std::expected<void, orvane_hub::HubError> signature(const fs::path& bundle) const override
    {
        // fetch_sub returns the earlier value. With faults = 1, the first call sees 1 and throws,
        // and later calls see 0, then -1, and so on, and pass through. The counter is atomic, so
        // checks made from any thread share this count.
        if (m_faults.fetch_sub(1) > 0)
            throw std::runtime_error("fault");
        return m_tools.signature(bundle);
    }
    std::expected<void, orvane_hub::HubError> package(const fs::path& pkg) const override { return m_tools.package(pkg); }
    std::expected<void, orvane_hub::HubError> expand(const fs::path& pkg, const fs::path& dest) const override
    {
        return m_tools.expand(pkg, dest);
    }
    std::optional<std::string> version(const fs::path& bundle) const override { return m_tools.version(bundle); }

private:
    // Every check other than the faulty signature check is passed on to the real checks at the
    // tool root.
    MacChecks m_tools { test_support::standin_tool_root() };
    mutable std::atomic<int> m_faults;
};

// Every answer leaves the gate free and no download folder behind: a next install runs.
void expect_clean_and_free(Fixture& f)
{
    // Events are cleared first, so the next install's progress is not mixed with earlier events.
    // If the gate were left busy, this install would be refused instead of being Resolved.
    EXPECT_TRUE(f.download_folders().empty());
    f.host->clear();
    const auto next = f.install();
    EXPECT_EQ(next.kind, CommandAnswer::Kind::Resolved) << next.value.dump();
}

TEST(InstallCommand, InstallsThenUpdatesThenRepairs)
{
    Fixture f;
    f.sign_in();

    const auto installed = f.install();
    ASSERT_EQ(installed.kind, CommandAnswer::Kind::Resolved) << installed.value.dump();
    EXPECT_EQ(installed.value, complete("1.0.0"));
    EXPECT_TRUE(fs::is_directory(f.vst3_dir() / "Echo.vst3"));
    EXPECT_TRUE(fs::is_directory(f.components_dir() / "Echo.component"));
    // The engine records the installed version in a per-product receipt in the data folder.
    const auto receipt = test_support::read_file(f.data_dir() / "plugin-installations/moonbase-echo.json");
    EXPECT_NE(receipt.find(R"("version":"1.0.0")"), std::string::npos) << receipt;
    expect_progress(f.host->events(), package_size(f, "echo-1.0.0.pkg"));
    EXPECT_TRUE(f.download_folders().empty());
    // The package is fetched without the customer's token.
    for (const auto& request : f.sim.requests())
        if (request.value("path", "").starts_with("/packages/")) {
            // "bearer" is false on every package request, meaning the session token is never sent
            // to the package server.
            EXPECT_EQ(request.value("bearer", Json()), Json(false)) << request.dump();
        }

    // A newer release replaces the installed bundles.
    f.make_echo_package("echo-1.1.0.pkg", "1.1.0");
    // The last release listed is the current one, so 1.1.0 becomes the target, and a download of
    // its package is expected.
    f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" }, { "1.1.0", "echo-1.1.0.pkg" } }));
    f.host->clear();
    const auto updated = f.install();
    ASSERT_EQ(updated.kind, CommandAnswer::Kind::Resolved) << updated.value.dump();
    EXPECT_EQ(updated.value, complete("1.1.0"));
    expect_progress(f.host->events(), package_size(f, "echo-1.1.0.pkg"));

    // A bundle gone missing is put back.
    fs::remove_all(f.components_dir() / "Echo.component");
    const auto repaired = f.install();
    ASSERT_EQ(repaired.kind, CommandAnswer::Kind::Resolved) << repaired.value.dump();
    EXPECT_EQ(repaired.value, complete("1.1.0"));
    EXPECT_TRUE(f.download_folders().empty());
}

TEST(InstallCommand, EveryLinkFormLeadsToThePackage)
{
    Fixture f;
    f.sign_in();
    // Only the link form in the catalogue changes between runs. Each form must lead the command to
    // a Resolved answer.
    for (const char* form : { "location", "url", "redirect" }) {
        f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" } }, Json::object(), form));
        const auto answer = f.install();
        EXPECT_EQ(answer.kind, CommandAnswer::Kind::Resolved) << form << ": " << answer.value.dump();
    }
    // The link request asks for no redirect, after "&" since the path has a query already.
    for (const auto& request : f.sim.requests())
        if (request.value("path", "").starts_with("/api/customer/inventory/products/echo/download/")) {
            EXPECT_NE(request.value("query", "").find("&redirect=false"), std::string::npos) << request.dump();
        }
}

TEST(InstallCommand, ArgumentsAreCheckedBeforeTheCounterAndAnyRequest)
{
    Fixture f;
    f.sign_in();
    f.sim.clear_requests();
    struct Case {
        Json args;
    };
    // Each case fails the argument check with MOONBASE_INVALID. The cases are ids that are the
    // wrong product, upper-case, dash-led or empty, and versions that are empty, have two parts or
    // carry a suffix.
    const Case cases[] = {
        { { { "productId", "orvane-hub" } } },
        { { { "productId", "Echo" } } },
        { { { "productId", "-echo" } } },
        { { { "productId", "" } } },
        { { { "productId", "echo" }, { "version", "" } } },
        { { { "productId", "echo" }, { "version", "1.0" } } },
        { { { "productId", "echo" }, { "version", "1.0.0-beta" } } },
    };
    for (const auto& c : cases) {
        const auto answer = f.call("moonbase_install", c.args);
        EXPECT_EQ(answer.kind, CommandAnswer::Kind::Rejected);
        EXPECT_EQ(answer.value, code("MOONBASE_INVALID")) << c.args.dump();
    }
    // The counter is still 0 and the simulator saw no request: arguments are checked before the
    // run takes a cancel value or asks the store.
    EXPECT_EQ(f.counter(), 0u);
    EXPECT_TRUE(f.sim.requests().empty());

    // A version of the wrong type never reaches the body.
    const auto typed = f.call("moonbase_install", { { "productId", "echo" }, { "version", 5 } });
    EXPECT_EQ(typed.kind, CommandAnswer::Kind::Rejected);
    EXPECT_TRUE(typed.value.is_string());
    expect_clean_and_free(f);
}

TEST(InstallCommand, AVersionMustBeAnOfferedPrerelease)
{
    Fixture f;
    f.sign_in();
    // 1.0.0 is the current release, not a prerelease.
    const auto answer = f.call("moonbase_install", { { "productId", "echo" }, { "version", "1.0.0" } });
    EXPECT_EQ(answer.value, code("MOONBASE_NO_DOWNLOAD"));
    // The version is refused before any package request is made.
    EXPECT_EQ(f.requests_to("/packages/"), 0);
    expect_clean_and_free(f);
}

TEST(InstallCommand, WithoutASessionNothingIsAsked)
{
    Fixture f;
    const auto answer = f.install();
    EXPECT_EQ(answer.value, code("MOONBASE_SIGNED_OUT"));
    // The counter moved to 1, so the signed-out check comes after the cancel value is taken but
    // before any request.
    EXPECT_EQ(f.counter(), 1u);
    EXPECT_TRUE(f.sim.requests().empty());
    EXPECT_TRUE(f.download_folders().empty());
}

TEST(InstallCommand, ASecondInstallIsRefusedAtOnceWhileOneRuns)
{
    Fixture f;
    f.sign_in();
    // Holding the product record for 2.5 seconds, once, keeps the first run in progress while the
    // second call is made.
    f.sim.add_fault({ { "path", "/api/customer/inventory/products/echo" }, { "delayMs", 2500 }, { "times", 1 } });
    auto first = f.start("moonbase_install", { { "productId", "echo" } });
    f.wait_for_counter(1);
    // The invalid id is refused as busy too, so the busy gate is checked before the arguments.
    for (const char* id : { "echo", "NOT A VALID ID" }) {
        const auto refused = f.call("moonbase_install", { { "productId", id } });
        EXPECT_EQ(refused.value, code("OPERATIONS_BUSY")) << id;
    }
    EXPECT_EQ(f.counter(), 1u);
    // A zero wait shows that the first run is still in progress, so both refusals were answered
    // without waiting for it.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the refusal did not wait";
    const auto answer = first.get();
    EXPECT_EQ(answer.value, complete("1.0.0"));
    expect_clean_and_free(f);
}

TEST(InstallCommand, ACancelBeforeTheStartIsAbsorbed)
{
    Fixture f;
    f.sign_in();
    // Cancel answers null even when nothing is running.
    EXPECT_EQ(f.call("moonbase_cancel", Json::object()).value, Json(nullptr));
    EXPECT_EQ(f.call("moonbase_cancel", Json::object()).value, Json(nullptr));
    const auto answer = f.install();
    EXPECT_EQ(answer.value, complete("1.0.0"));
    // The counter goes cancel → 1, cancel → 2, install → 3. The install takes its own value, and
    // the earlier cancels do not end it.
    EXPECT_EQ(f.counter(), 3u);
}

TEST(InstallCommand, ACancelWhileTheRecordIsFetchedEndsTheRunAtTheFirstChunk)
{
    Fixture f;
    f.sign_in();
    // An 800 ms delay on the record gives the test time to cancel after the run has taken counter
    // value 1.
    f.sim.add_fault({ { "path", "/api/customer/inventory/products/echo" }, { "delayMs", 800 }, { "times", 1 } });
    auto running = f.start("moonbase_install", { { "productId", "echo" } });
    f.wait_for_counter(1);
    EXPECT_EQ(f.call("moonbase_cancel", Json::object()).value, Json(nullptr));
    const auto answer = running.get();
    EXPECT_EQ(answer.value, code("DOWNLOAD_CANCELLED"));
    // The link was still asked for and the package request made: the cancel is tested per chunk.
    EXPECT_EQ(f.requests_to("/packages/"), 1);
    // No progress event was sent: the cancel is seen at the first chunk, before any "downloading"
    // event.
    EXPECT_TRUE(f.host->events().empty());
    EXPECT_FALSE(fs::exists(f.vst3_dir() / "Echo.vst3"));
    expect_clean_and_free(f);
}

TEST(InstallCommand, ACancelDuringTheDownloadStopsIt)
{
    Fixture f;
    f.sign_in();
    // The package server pauses for 1500 ms after 2000 bytes, once, so the cancel arrives
    // mid-download.
    f.sim.add_fault({ { "path", "/packages/*" }, { "pauseAfter", 2000 }, { "pauseMs", 1500 }, { "times", 1 } });
    auto running = f.start("moonbase_install", { { "productId", "echo" } });
    // Wait until the first part of the package is on disk, then cancel while the rest is held back.
    bool started = false;
    // The poll is bounded at about 10 seconds and looks for a non-empty package.pkg in any
    // download folder.
    for (int i = 0; i < 2000 && !started; ++i) {
        for (const auto& name : f.download_folders()) {
            std::error_code error;
            started = started || fs::file_size(f.backups_dir() / name / "package.pkg", error) > 0;
        }
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started);
    f.call("moonbase_cancel", Json::object());
    const auto answer = running.get();
    EXPECT_EQ(answer.value, code("DOWNLOAD_CANCELLED"));
    // Only "downloading" events appear; a cancelled download never reports "installing".
    expect_progress(f.host->events(), 0);
    EXPECT_FALSE(fs::exists(f.vst3_dir() / "Echo.vst3"));
    expect_clean_and_free(f);
}

TEST(InstallCommand, ACancelAfterTheLastChunkIsSeenByTheInstallEngine)
{
    Fixture f;
    f.sign_in();
    // Cancels the moment the download reports itself complete, before the engine starts.
    f.host->on_event = [&f](const Event& event) {
        if (event.payload.value("phase", "") == "installing")
            f.state().cancel();
    };
    const auto answer = f.install();
    f.host->on_event = nullptr;
    EXPECT_EQ(answer.value, code("DOWNLOAD_CANCELLED"));
    expect_progress(f.host->events(), package_size(f, "echo-1.0.0.pkg"));
    EXPECT_FALSE(fs::exists(f.vst3_dir() / "Echo.vst3"));
    // No receipt is written, so the engine did not record an install.
    EXPECT_FALSE(fs::exists(f.data_dir() / "plugin-installations/moonbase-echo.json"));
    expect_clean_and_free(f);
}

TEST(InstallCommand, StatedSizesAndBodyLengths)
{
    Fixture f;
    f.sign_in();
    const std::uint64_t size = package_size(f, "echo-1.0.0.pkg");
    struct Case {
        const char* what;
        Json size;
        Json fault; // on the package, or null
        const char* code;  // null: installs
        bool link_asked;
    };
    // Each case sets the download's "size", and possibly a fault on the package request. A size of
    // 0, 12.5 or -1 states nothing. A size over 1 GiB is refused before the link is asked for. A
    // stated size or Content-Length that the body does not match answers MOONBASE_INVALID. A body
    // cut short, or a redirect from the package server, answers MOONBASE_UNAVAILABLE.
    const Case cases[] = {
        { "size 0 states nothing", 0, nullptr, nullptr, true },
        { "size 12.5 states nothing", 12.5, nullptr, nullptr, true },
        { "size -1 states nothing", -1, nullptr, nullptr, true },
        { "no size and no content length", nullptr, { { "path", "/packages/*" }, { "chunked", true } }, nullptr, true },
        { "exactly the body", size, nullptr, nullptr, true },
        { "1 GiB + 1", 1073741825ull, nullptr, "MOONBASE_INVALID", false },
        { "body longer than stated", size - 1, nullptr, "MOONBASE_INVALID", true },
        { "body shorter than stated", size + 1, nullptr, "MOONBASE_INVALID", true },
        { "body longer than its own length", size, { { "path", "/packages/*" }, { "padTo", size + 100 } }, "MOONBASE_INVALID", true },
        { "body cut short", nullptr, { { "path", "/packages/*" }, { "cutAfter", 1000 } }, "MOONBASE_UNAVAILABLE", true },
        { "package server sends a redirect", nullptr,
          { { "path", "/packages/*" }, { "redirect", f.sim.origin() + "/elsewhere/package.pkg" } }, "MOONBASE_UNAVAILABLE", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.sim.clear_faults();
        f.sim.clear_requests();
        // The stated size is merged into the download entry by catalogue()'s download_keys.
        f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" } }, { { "size", c.size } }));
        if (!c.fault.is_null())
            f.sim.add_fault(c.fault);
        f.host->clear();
        const auto answer = f.install();
        if (c.code) {
            EXPECT_EQ(answer.value, code(c.code));
            expect_progress(f.host->events(), 0);
        } else {
            EXPECT_EQ(answer.value, complete("1.0.0"));
            expect_progress(f.host->events(), size);
        }
        // The link is asked for exactly once, except when the stated size alone is refused first.
        EXPECT_EQ(f.requests_to("/api/customer/inventory/products/echo/download/"), c.link_asked ? 1 : 0);
        EXPECT_EQ(f.requests_to("/elsewhere/"), 0) << "a redirect of the package server is never followed";
        EXPECT_TRUE(f.download_folders().empty());
    }
    f.sim.clear_faults();
    f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" } }));
    expect_clean_and_free(f);
}

TEST(InstallCommand, BadLinksAndRecordsAreRefused)
{
    Fixture f;
    f.sign_in();
    const std::string download = "/api/customer/inventory/products/echo/download/*";
    struct Case {
        const char* what;
        Json download_keys;
        Json fault;
        const char* code;
    };
    // Faults replace the link answer, or the product record, with bad content. download_keys
    // corrupt the catalogue entry instead: a relative path, a path to another product, or a
    // non-macOS platform.
    const Case cases[] = {
        { "plain-HTTP link", Json::object(), { { "path", download }, { "status", 200 }, { "body", { { "location", "http://127.0.0.1/x.pkg" } } } }, "MOONBASE_INVALID" },
        { "no link", Json::object(), { { "path", download }, { "status", 200 }, { "body", { { "location", "" } } } }, "MOONBASE_INVALID" },
        { "not JSON", Json::object(), { { "path", download }, { "status", 200 }, { "body", "<html>" } }, "MOONBASE_INVALID" },
        { "link answer over 64 KiB", Json::object(),
          { { "path", download }, { "status", 200 }, { "body", { { "location", "https://127.0.0.1/x.pkg" } } }, { "padTo", 65537 } }, "MOONBASE_INVALID" },
        { "redirect without location", Json::object(), { { "path", download }, { "status", 302 } }, "MOONBASE_INVALID" },
        { "link not owned", Json::object(), { { "path", download }, { "status", 403 } }, "MOONBASE_NOT_OWNED" },
        { "link store error", Json::object(), { { "path", download }, { "status", 500 } }, "MOONBASE_UNAVAILABLE" },
        { "relative download path", { { "path", "/api/customer/inventory/products/echo/download/0" } }, nullptr, "MOONBASE_INVALID" },
        { "download path of another product", { { "path", f.sim.origin() + "/api/customer/inventory/products/other/download/0" } }, nullptr,
          "MOONBASE_INVALID" },
        { "record of another id", Json::object(), { { "path", "/api/customer/inventory/products/echo" }, { "status", 200 }, { "body", { { "id", "Echo" } } } },
          "MOONBASE_INVALID" },
        { "no macOS download", { { "platform", "windows" } }, nullptr, "MOONBASE_NO_DOWNLOAD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.sim.clear_faults();
        f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" } }, c.download_keys));
        if (!c.fault.is_null())
            f.sim.add_fault(c.fault);
        const auto answer = f.install();
        // Every refusal leaves no download folder and no installed bundle.
        EXPECT_EQ(answer.value, code(c.code));
        EXPECT_TRUE(f.download_folders().empty());
        EXPECT_FALSE(fs::exists(f.vst3_dir() / "Echo.vst3"));
    }
    f.sim.clear_faults();
    f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" } }));
    expect_clean_and_free(f);
}

TEST(InstallCommand, A401OnTheLinkForgetsTheSession)
{
    Fixture f;
    f.sign_in();
    // The fault has no "times" limit, so it applies to every link request until clear_faults().
    f.sim.add_fault({ { "path", "/api/customer/inventory/products/echo/download/*" }, { "status", 401 } });
    EXPECT_EQ(f.install().value, code("MOONBASE_SIGNED_OUT"));
    // After a 401, the session command answers null: the stored session was dropped.
    EXPECT_EQ(f.call("moonbase_session", Json::object()).value, Json(nullptr));
    EXPECT_TRUE(f.download_folders().empty());
    f.sim.clear_faults();
    f.sign_in();
    expect_clean_and_free(f);
}

TEST(InstallCommand, AFailingEngineLeavesNoDownloadBehind)
{
    Fixture f;
    f.sign_in();
    // An unsigned package passes the download and fails the engine's first check.
    const fs::path root = f.backups_dir().parent_path() / "unsigned-root";
    test_support::make_payload_root(root, { { "Echo.vst3", "1.0.0" }, { "Echo.component", "1.0.0" } });
    test_support::make_package(f.sim.packages() / "unsigned.pkg", { root }, { .is_signed = false });
    fs::remove_all(root);
    f.sim.replace_catalogue(catalogue({ { "1.0.0", "unsigned.pkg" } }));
    const auto answer = f.install();
    EXPECT_EQ(answer.value, code("INSTALL_SIGNATURE"));
    // The full download is reported, including the "installing" event, before the engine refuses
    // the signature.
    expect_progress(f.host->events(), package_size(f, "unsigned.pkg"));
    EXPECT_TRUE(f.download_folders().empty());
    f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" } }));
    expect_clean_and_free(f);
}

TEST(InstallCommand, AFaultInTheEngineAnswersInstallFailed)
{
    Fixture f;
    f.sign_in();
    // Registers checks that throw on the first bundle signature check. The command turns the
    // exception into INSTALL_FAILED.
    f.app.manage<PackageChecks>(std::make_shared<ThrowingSignatureCheck>(1));
    const auto answer = f.install();
    EXPECT_EQ(answer.kind, CommandAnswer::Kind::Rejected);
    EXPECT_EQ(answer.value, code("INSTALL_FAILED"));
    expect_progress(f.host->events(), package_size(f, "echo-1.0.0.pkg"));
    EXPECT_FALSE(fs::exists(f.vst3_dir() / "Echo.vst3"));
    // Neither the download folder nor the engine's expansion of the package is left behind.
    EXPECT_TRUE(fs::is_empty(f.backups_dir()));
    expect_clean_and_free(f);
}

TEST(InstallCommand, FoldersThatCannotBeMadeAnswerInstallStorage)
{
    Fixture f;
    f.sign_in();
    struct Case {
        const char* what;
        // arrange() prepares one failure. It returns a FailingRandomSource only for the case whose
        // failure lasts as long as that object is alive.
        std::function<std::unique_ptr<test_support::FailingRandomSource>()> arrange;
    };
    const Case cases[] = {
        // The install folders cannot be secured.
        { "a file where the backups folder belongs",
          [&f] {
              fs::remove_all(f.backups_dir());
              fs::create_directories(f.data_dir());
              // A plain file takes the place of the backups folder, so that folder cannot be set
              // up.
              test_support::write_file(f.backups_dir(), "not a folder");
              return nullptr;
          } },
        // The folders are fine, but the download folder cannot be created in them.
        { "no name for the download folder",
          [&f] {
              fs::remove_all(f.backups_dir());
              return std::make_unique<test_support::FailingRandomSource>();
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.sim.clear_requests();
        f.host->clear();
        {
            // `failing` is kept alive only for this install, so the next case, and the final
            // clean-and-free check, run with naming working again.
            const auto failing = c.arrange();
            EXPECT_EQ(f.install().value, code("INSTALL_STORAGE"));
        }
        // Both store requests came before it; no package was asked for.
        EXPECT_EQ(f.requests_to("/api/customer/inventory/products/echo/download/"), 1);
        EXPECT_EQ(f.requests_to("/packages/"), 0);
        // No progress was sent, because the download never began.
        EXPECT_TRUE(f.host->events().empty());
        EXPECT_TRUE(f.download_folders().empty());
    }
    // Removes the file that case one left in the backups folder's place, so the final install can
    // create the folder.
    fs::remove_all(f.backups_dir());
    expect_clean_and_free(f);
}

TEST(InstallCommand, TheInstallationStateAnswersAtOnceWhileAnInstallRuns)
{
    using namespace std::chrono_literals;
    Fixture f;
    f.sign_in();
    // Registers the unmodified tool-root checks for this test.
    f.app.manage<PackageChecks>(std::make_shared<MacChecks>(test_support::standin_tool_root()));
    ASSERT_EQ(f.install().value, complete("1.0.0"));

    // The update to 1.1.0 is held once its package is downloaded, before the engine starts, until
    // the state has been answered (bounded, so that a failure cannot hang the run).
    f.make_echo_package("echo-1.1.0.pkg", "1.1.0");
    f.sim.replace_catalogue(catalogue({ { "1.0.0", "echo-1.0.0.pkg" }, { "1.1.0", "echo-1.1.0.pkg" } }));
    // `held` tells the test that the run has reached "installing". `release` lets the run go on.
    // `holding` makes sure only the first "installing" event blocks. The 30 s waits bound every
    // side.
    struct Hold {
        std::promise<void> held;
        std::promise<void> release;
        std::shared_future<void> released { release.get_future().share() };
        std::atomic<bool> holding { false };
    };
    const auto hold = std::make_shared<Hold>();
    f.host->on_event = [hold](const Event& event) {
        if (event.payload.value("phase", "") == "installing" && !hold->holding.exchange(true)) {
            hold->held.set_value();
            hold->released.wait_for(30s);
        }
    };
    auto running = f.start("moonbase_install", { { "productId", "echo" } });
    ASSERT_EQ(hold->held.get_future().wait_for(30s), std::future_status::ready);

    // The installation state is asked for while the install thread is blocked inside the event
    // callback. It must still answer within 10 seconds.
    auto state = f.start("moonbase_installation", { { "productId", "echo" }, { "bundles", { "Echo.vst3", "Echo.component" } } });
    const bool answered = state.wait_for(10s) == std::future_status::ready;
    // This is checked before the hold is released, to show that the state was answered while the
    // update still ran.
    const bool install_still_running = running.wait_for(0ms) == std::future_status::timeout;
    // The hold is released before any assertion, so a failing ASSERT returns without leaving the
    // install thread held for 30 seconds.
    hold->release.set_value();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(install_still_running);
    // What the folders hold at that moment: the bundles of the install before.
    EXPECT_EQ(state.get().value, complete("1.0.0"));
    EXPECT_EQ(running.get().value, complete("1.1.0"));
    // Clears the callback, which shares ownership of `hold`.
    f.host->on_event = nullptr;
}

} // namespace
} // namespace install_command_test
