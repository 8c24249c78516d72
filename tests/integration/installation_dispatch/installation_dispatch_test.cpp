#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app/src/dispatch.hpp"
#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/mac_checks.hpp"
#include "app/src/downloads/install/moonbase/receipt.hpp"
#include "app/src/moonbase_hub/context.hpp"
#include "framework/core/opener.hpp"
#include "hub_settings.hpp"
#include "tests/support/home_variable.hpp"
#include "tests/support/mac_standins.hpp"
#include "tests/support/plugin_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using framework::CommandAnswer;
using framework::Json;
using orvane_hub::downloads::install::InstallPaths;
using test_support::BundleFixture;

// A private home folder, the hub's application handle over it, and the stand-in tools as the
// registered macOS checks.
struct Fixture {
    // Declared before `home_variable`, which reads this folder's path during construction.
    test_support::TempDir home;
    test_support::HomeVariable home_variable { home.path().c_str() };
    framework::AppHandle app { { "Orvane Hub", "0.2.5", "com.orvane.hub" }, nullptr, 2, 8 };
    InstallPaths paths;

    Fixture()
    {
        // The checks must be registered on the handle before any installation command needs them.
        app.manage<orvane_hub::downloads::install::moonbase::PackageChecks>(
            std::make_shared<orvane_hub::downloads::install::MacChecks>(test_support::standin_tool_root()));
        auto resolved = orvane_hub::downloads::install::paths_for(app);
        // A failure to resolve the folders or to set them up makes the fixture throw.
        if (!resolved || !resolved->ensure_set())
            throw std::runtime_error("the install folders could not be made");
        paths = *resolved;
    }

    CommandAnswer call(const std::string& command, Json args)
    {
        std::promise<CommandAnswer> answer;
        framework::Responder responder([&answer](CommandAnswer a) { answer.set_value(std::move(a)); });
        // `dispatch_command` must accept the command. The answer itself comes through the
        // responder.
        EXPECT_TRUE(orvane_hub::dispatch_command(app, { command, std::move(args), "main" }, responder));
        return answer.get_future().get();
    }

    std::string state(Json bundles, const std::string& id = "echo-suite")
    {
        const auto a = call("moonbase_installation", { { "productId", id }, { "bundles", std::move(bundles) } });
        return (a.kind == CommandAnswer::Kind::Resolved ? "" : "rejected ") + a.value.dump();
    }
};

// Builds the bundle names `B0.vst3` to `B{n-1}.vst3`.
Json names(int n)
{
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back("B" + std::to_string(i) + ".vst3");
    return list;
}

} // namespace

TEST(InstallationThroughDispatcher, ReportsTheInstalledBundles)
{
    Fixture f;
    test_support::make_bundle(f.paths.vst3_dir, { "Echo.vst3", "1.3.0" });
    test_support::make_bundle(f.paths.components_dir, { "Echo.component", "1.2.9" });

    // A path-like name with a trailing slash is matched by its last part, and `notes.txt` counts
    // as no format. With both bundles present, the reported version is 1.2.9, the lower of the
    // two.
    EXPECT_EQ(f.state({ "Library/Audio/Plug-Ins/VST3/Echo.vst3/", "Echo.vst3", "notes.txt", "Echo.component" }),
              R"({"installed":true,"incomplete":false,"version":"1.2.9","formats":["vst3","au"],"missing":[]})");
    // One named bundle is absent, so the product is incomplete rather than installed, and the
    // version comes from the bundle that was found.
    EXPECT_EQ(f.state({ "Echo.vst3", "Other.component" }),
              R"({"installed":false,"incomplete":true,"version":"1.3.0","formats":["vst3"],"missing":["Other.component"]})");
    // No names: the receipt says which bundles belong to the product.
    EXPECT_EQ(f.state(Json::array()), R"({"installed":false,"incomplete":false,"version":null,"formats":[],"missing":[]})");
    // The receipt lists only the AU bundle. With no names passed, only `au` is reported, although
    // the VST3 bundle is also on disk.
    test_support::write_file(orvane_hub::downloads::install::moonbase::receipt_path(f.paths.receipts_dir, "echo-suite"),
                             R"({"product_id":"echo-suite","version":"1.3.0","bundles":[{"format":"au","bundle_name":"Echo.component"}]})");
    EXPECT_EQ(f.state(Json::array()), R"({"installed":true,"incomplete":false,"version":"1.2.9","formats":["au"],"missing":[]})");
    // The hub's own id is not refused here.
    EXPECT_EQ(f.state({ "Echo.vst3" }, "orvane-hub"),
              R"({"installed":true,"incomplete":false,"version":"1.3.0","formats":["vst3"],"missing":[]})");
}

TEST(InstallationThroughDispatcher, RefusesBadArgumentsAndUnusableFolders)
{
    Fixture f;
    // Sixteen names are accepted, but the missing list stops at eight.
    EXPECT_EQ(f.state(names(16)),
              R"({"installed":false,"incomplete":false,"version":null,"formats":[],"missing":["B0.vst3","B1.vst3","B2.vst3","B3.vst3","B4.vst3","B5.vst3","B6.vst3","B7.vst3"]})");
    EXPECT_EQ(f.state(names(17)), R"(rejected {"code":"MOONBASE_INVALID"})");
    // Refused ids: upper case, empty, a leading dash, an underscore, and a path step.
    for (const char* id : { "Echo", "", "-echo", "echo_suite", "../echo" })
        EXPECT_EQ(f.state(Json::array(), id), R"(rejected {"code":"MOONBASE_INVALID"})") << id;

    // Any failure to resolve or secure the folders is one code: a relative home, an unsafe folder.
    {
        // A relative `HOME` cannot give install folders.
        test_support::HomeVariable relative("relative/home");
        EXPECT_EQ(f.state(Json::array()), R"(rejected {"code":"INSTALL_STORAGE"})");
    }
    // A home folder that others can write to fails as storage, not as an invalid argument.
    fs::permissions(f.home.path(), fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(f.state(Json::array()), R"(rejected {"code":"INSTALL_STORAGE"})");
}

namespace {

// Records each URL instead of launching a browser, and reports success every time.
class RecordingOpener final : public framework::Opener {
public:
    std::vector<std::string> opened;
    std::expected<void, std::string> open_url(const std::string& url) override
    {
        opened.push_back(url);
        return {};
    }
};

} // namespace

TEST(StorePagesThroughDispatcher, OpensOnTheCallingThreadWithoutABrowser)
{
    framework::AppHandle app { { "Orvane Hub", "0.2.5", "com.orvane.hub" }, nullptr, 1, 1 };
    orvane_hub::moonbase_hub::MoonbaseContext context;
    // The buy page address is built from this origin, and no connection to it is needed.
    context.endpoint.origin = "https://127.0.0.1:9";
    app.emplace_state<orvane_hub::moonbase_hub::MoonbaseContext>(context);
    const auto opener = std::make_shared<RecordingOpener>();
    app.manage<framework::Opener>(opener);

    const auto open = [&](Json args) {
        std::vector<CommandAnswer> answers;
        // The responder collects answers into a vector with no waiting, so an answer counts only
        // if it arrives before dispatch returns.
        EXPECT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_open", std::move(args), "main" },
                                                 framework::Responder([&answers](CommandAnswer a) { answers.push_back(std::move(a)); })));
        // Instant: answered before dispatch returns.
        return answers.size() == 1 ? answers[0].value.dump() : "unanswered";
    };
    EXPECT_EQ(open({ { "destination", "buy" }, { "productId", "aurora" } }), "null");
    EXPECT_EQ(open({ { "destination", "discord" } }), "null");
    // Unlike the installation lookup, opening a buy page refuses the hub's own id.
    EXPECT_EQ(open({ { "destination", "buy" }, { "productId", "orvane-hub" } }), R"({"code":"MOONBASE_INVALID"})");
    EXPECT_EQ(open({ { "destination", "store" } }), R"({"code":"MOONBASE_INVALID"})");
    // Only the two accepted destinations reached the opener, in call order.
    EXPECT_EQ(opener->opened, (std::vector<std::string> { "https://127.0.0.1:9/buy/aurora", hub_settings::community_invite_url }));
}

namespace {

// Checks that fail by throwing, as a fault deep in the blocking part would.
class ThrowingChecks final : public orvane_hub::downloads::install::moonbase::PackageChecks {
public:
    // Every check throws instead of returning an error value.
    std::expected<void, orvane_hub::HubError> idle(const fs::path&) const override { throw std::runtime_error("fault"); }
    std::expected<void, orvane_hub::HubError> signature(const fs::path&) const override { throw std::runtime_error("fault"); }
    std::expected<void, orvane_hub::HubError> package(const fs::path&) const override { throw std::runtime_error("fault"); }
    std::expected<void, orvane_hub::HubError> expand(const fs::path&, const fs::path&) const override { throw std::runtime_error("fault"); }
    std::optional<std::string> version(const fs::path&) const override { throw std::runtime_error("fault"); }
};

} // namespace

TEST(InstallationThroughDispatcher, AFaultInTheBlockingPartAnswersInstallFailed)
{
    test_support::TempDir home;
    test_support::HomeVariable home_variable(home.path().c_str());
    framework::AppHandle app { { "Orvane Hub", "0.2.5", "com.orvane.hub" }, nullptr, 1, 1 };
    app.manage<orvane_hub::downloads::install::moonbase::PackageChecks>(std::make_shared<ThrowingChecks>());
    const auto paths = orvane_hub::downloads::install::paths_for(app);
    ASSERT_TRUE(paths && paths->ensure_set());
    // Gives the installation lookup a bundle on disk, so the lookup has something to inspect.
    test_support::make_bundle(paths->vst3_dir, { "Echo.vst3", "1.0.0" });

    std::promise<CommandAnswer> answer;
    framework::Responder responder([&answer](CommandAnswer a) { answer.set_value(std::move(a)); });
    ASSERT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_installation", { { "productId", "echo" }, { "bundles", { "Echo.vst3" } } }, "main" },
                                             responder));
    const auto a = answer.get_future().get();
    EXPECT_EQ(a.kind, CommandAnswer::Kind::Rejected);
    // The exception does not escape dispatch. It becomes a rejected `INSTALL_FAILED` answer.
    EXPECT_EQ(a.value.dump(), R"({"code":"INSTALL_FAILED"})");
}
