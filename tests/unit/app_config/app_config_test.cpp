/*
 * Checks the application context that build_app_context assembles against fixed expected values:
 * product identity, the single main window, release and development content security policies,
 * updater settings and the command allow list. Further tests cover the navigation filter and the
 * insertion of the policy into served pages. The context is built once and shared by every test.
 * front_end is defined to return an empty AssetTable so the program links without embedded
 * front-end files.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "app/src/lib.hpp"
#include "framework/qt/scheme.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/updater.hpp"
#include "hub_settings.hpp"

using framework::ContentOrigin;

// This test links the hub without a front end.
framework::AssetTable orvane_hub::generated::front_end()
{
    // A default AssetTable has no entries, so every lookup in it finds nothing.
    return {};
}

namespace {

const framework::Context& context()
{
    // A function-local static is initialized once, and thread-safely, so all tests read the same
    // context and pay the build cost once.
    static const framework::Context built = orvane_hub::build_app_context();
    return built;
}

// Copies the views into owned strings so gtest can compare them with a std::vector<std::string>
// and print any difference.
std::vector<std::string> strings(std::span<const std::string_view> items)
{
    return { items.begin(), items.end() };
}

} // namespace

TEST(AppContext, IdentityPackageAndWindow)
{
    const auto& c = context();
    EXPECT_EQ(c.config.product_name, "Orvane Hub");
    EXPECT_EQ(c.config.version, "0.2.5");
    EXPECT_EQ(c.config.identifier, "com.orvane.hub");
    EXPECT_EQ(c.package.name, "Orvane Hub");
    EXPECT_EQ(c.package.version, "0.2.5");
    EXPECT_EQ(c.package.description, "Orvane plugin hub");
    EXPECT_EQ(c.package.crate_name, "orvane-hub");
    EXPECT_EQ(c.config.frontend_dist, "../dist");
    EXPECT_EQ(c.config.dev_url, "http://127.0.0.1:1420/");
    EXPECT_FALSE(c.config.asset_protocol);
    EXPECT_FALSE(c.config.freeze_prototype);
    EXPECT_FALSE(c.config.global_bridge_object);

    ASSERT_EQ(c.config.windows.size(), 1u);
    const framework::WindowConfig& w = c.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Orvane Hub");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1180, 800));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(960, 640));
    EXPECT_EQ(std::pair(w.max_width, w.max_height), std::pair(0, 0));
    EXPECT_TRUE(w.center);
    EXPECT_TRUE(w.resizable);
    EXPECT_FALSE(w.create_at_start);
    EXPECT_EQ(std::tuple(w.background.red, w.background.green, w.background.blue, w.background.alpha),
              std::tuple(0, 0, 0, 255));

    EXPECT_EQ(strings(c.config.bundle_icons),
              (std::vector<std::string> { "icons/icon.icns", "icons/icon.ico", "icons/128x128.png" }));
    EXPECT_EQ(c.default_window_icon.width, 128);
    EXPECT_EQ(c.default_window_icon.height, 128);
    // 128 × 128 pixels × 4 RGBA bytes = 65536, so the icon holds exactly one full bitmap of the
    // stated size.
    EXPECT_EQ(c.default_window_icon.rgba.size(), 65536u);
}

TEST(AppContext, ContentSecurityPolicies)
{
    const auto& c = context();
    const std::vector<std::string> release = {
        "default-src 'self'", "script-src 'self'", "style-src 'self'", "font-src 'self'",
        "img-src 'self' data: https:", "connect-src 'self' ipc: http://ipc.localhost", "object-src 'none'",
        "frame-src 'none'", "base-uri 'none'", "form-action 'none'",
    };
    EXPECT_EQ(strings(c.config.csp), release);
    std::vector<std::string> dev = release;
    // The development policy differs in just two entries: index 2 allows inline styles, and index
    // 5 adds the http and ws origins on port 1420 that match dev_url; every other entry equals the
    // release one.
    dev[2] = "style-src 'self' 'unsafe-inline'";
    dev[5] = "connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:1420 ws://127.0.0.1:1420";
    EXPECT_EQ(strings(c.config.dev_csp), dev);
}

TEST(AppContext, UpdaterSettingsInKeyOrder)
{
    const auto updater = framework::Json::parse(context().config.updater_settings);
    // Comparing dumped text rather than Json values makes the order of the keys part of the check.
    EXPECT_EQ(updater.dump(),
              framework::Json({ { "updater",
                                  { { "endpoints", { hub_settings::update_endpoint } },
                                    { "pubkey", hub_settings::update_pubkey },
                                    { "requireSignedVersion", true },
                                    { "windows", { { "installMode", "passive" } } } } } })
                  .dump());
}

TEST(AppContext, TheReleaseKeyIsAWholeMinisignPublicKeyFile)
{
    const std::string_view key = hub_settings::update_pubkey;
    EXPECT_EQ(key.size(), 152u);
    // The key must parse as a whole base64 public key file, and Settings::from_config must pass
    // the key, endpoints and signed-version flag through unchanged, with the current version taken
    // from the config.
    EXPECT_TRUE(framework::updater::PublicKey::from_base64_file(key).has_value());
    const auto settings = framework::updater::Settings::from_config(context().config.updater_settings, context().config.version);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->pubkey, key);
    EXPECT_EQ(settings->endpoints, std::vector<std::string> { hub_settings::update_endpoint });
    EXPECT_TRUE(settings->require_signed_version);
    EXPECT_EQ(settings->current_version, "0.2.5");
}

TEST(AppContext, AllowListGrantsExactlyTheProgramAndFrameworkDefaults)
{
    const auto& list = context().allow_list;
    // 103 commands, each with exactly one grant, drawn from 13 manifests.
    EXPECT_EQ(list.command_count(), 103u);
    EXPECT_EQ(list.grant_count(), 103u); // one context per command
    EXPECT_EQ(context().manifests.size(), 13u);

    const char* program[] = { "get_platform", "moonbase_session", "moonbase_sign_in", "moonbase_sign_out",
                              "moonbase_library", "moonbase_installation", "moonbase_install", "moonbase_cancel",
                              "moonbase_open", "check_hub_update", "apply_hub_update" };
    const char* framework_granted[] = { "event:listen", "event:unlisten", "event:emit", "event:emit_to",
                                        "window:inner_size", "window:is_minimized", "window:internal_toggle_maximize",
                                        "app:version", "path:resolve", "menu:set_as_windows_menu", "tray:set_visible",
                                        "webview:internal_toggle_devtools", "image:size", "resources:close" };
    // Each granted name is allowed only for the "main" window with local content; remote content
    // or another window label is refused.
    for (auto names : { std::span<const char* const>(program), std::span<const char* const>(framework_granted) })
        for (const char* name : names) {
            EXPECT_TRUE(list.check(name, "main", ContentOrigin::Local).has_value()) << name;
            EXPECT_FALSE(list.check(name, "main", ContentOrigin::Remote).has_value()) << name;
            EXPECT_FALSE(list.check(name, "settings", ContentOrigin::Local).has_value()) << name;
        }
    // Framework commands outside the grants and an unknown program command name are refused even
    // for main with local content.
    const char* refused[] = { "opener:open_url", "opener:open_path", "opener:reveal_item_in_dir", "updater:check",
                              "updater:download_and_install", "window:show", "window:hide", "window:close",
                              "window:set_size", "window:set_position", "window:create", "window:minimize",
                              "webview:create_webview_window", "app:hide", "moonbase_unknown" };
    for (const char* name : refused)
        EXPECT_FALSE(list.check(name, "main", ContentOrigin::Local).has_value()) << name;
}

TEST(Navigation, OnlyTheApplicationsOwnOriginInEitherForm)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "app://localhost/index.html", true },
        { "app://localhost/deep/path?query=1#fragment", true },
        { "app://localhost", true },
        { "http://app.localhost/index.html", true },
        { "http://app.localhost:8080/anything", true },
        { "https://app.localhost/", false },
        { "app://other/index.html", false },
        { "app://localhost.evil/", false },
        { "https://example.com/", false },
        { "about:blank", false },
        { "http://localhost/", false },
        { "http://127.0.0.1/", false },
        { "http://app.localhost.example.com/", false },
        { "file:///etc/passwd", false },
        { "data:text/html,<p>x</p>", false },
        { "index.html", false },
        { "app:index.html", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvane_hub::allow_navigation(QUrl(c.url)), c.allowed) << c.url;
}

TEST(ServedPages, CarryThePolicyBeforeAnyContent)
{
    using framework::qt::with_policy;
    // The meta tag goes right after the opening head tag, which is found regardless of case and
    // keeps its attributes, so it comes before the title.
    EXPECT_EQ(with_policy("<!doctype html><html><HEAD lang=x><title>t</title></head></html>", "default-src 'self'"),
              "<!doctype html><html><HEAD lang=x><meta http-equiv=\"Content-Security-Policy\" "
              "content=\"default-src 'self'\"><title>t</title></head></html>");
    // Without a head tag the meta goes at the very start, and quotes and angle brackets in the
    // policy become HTML entities.
    EXPECT_EQ(with_policy("<p>no head</p>", "a \"b\" <c>"),
              "<meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &lt;c&gt;\"><p>no head</p>");
}
