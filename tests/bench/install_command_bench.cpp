// Measures the whole install command against the floor of the same work done by bare tool runs:
//   scripts/with-keyring build/dev/tests/bench/install_command_bench [MB per bundle, default 200] [runs, default 3]
// A package holding two bundles of MB megabytes each ("Big.vst3", "Big.component") is served by
// the store simulator over loopback TLS.
// 1. The hub: `moonbase_install` through the dispatcher, from the product record to the receipt
//    (link, download with its flush, package checks, expansion, bundle checks, copies, swaps, the
//    checks in place and the installation state), into an empty home.
// 2. The floor: a shell script that runs, one after the other, curl -o of the same package link and
//    the stand-in tool runs such an install makes: pkgutil --check-signature, spctl --assess,
//    pkgutil --expand-full, per bundle codesign --verify and plutil -extract, ps, per bundle ditto
//    and codesign --verify of the copy, the rename into place and codesign --verify there, and the
//    installation state's codesign --verify and plutil -extract of each placed bundle.
// Each runs in a child process; prints wall time, peak memory and the ratio of the hub to the floor.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include <sys/mman.h>

#include "app/src/dispatch.hpp"
#include "app/src/downloads/install/signing.hpp"
#include "app/src/moonbase_hub/client.hpp"
#include "app/src/moonbase_hub/install_command.hpp"
#include "app/src/moonbase_hub/package_download.hpp"
#include "app/src/updates/operation_gate.hpp"
#include "customer/identity.hpp"
#include "customer/session_store.hpp"
#include "platform/random_name.hpp"
#include "tests/bench/bench_support.hpp"
#include "tests/support/mac_standins.hpp"
#include "tests/support/plugin_fixtures.hpp"
#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace mb = orvane_hub::moonbase_hub;
using framework::Json;

namespace {

const char* const email = "bench@orvane.test";
const char* const password = "pw";

nlohmann::json catalogue()
{
    return {
        { "accounts", nlohmann::json::array({ { { "email", email }, { "password", password }, { "owns", { "big" } } } }) },
        { "products",
          nlohmann::json::array({ { { "id", "big" },
                                    { "manifest",
                                      { { "platform", "macOS" },
                                        { "files", nlohmann::json::array({ { { "path", "Library/Audio/Plug-Ins/VST3/Big.vst3" } },
                                                                           { { "path", "Library/Audio/Plug-Ins/Components/Big.component" } } }) } } },
                                    { "releases",
                                      nlohmann::json::array({ { { "version", "1.0.0" },
                                                                { "downloads", nlohmann::json::array({ { { "platform", "macOS" },
                                                                                                         { "name", "Big.pkg" },
                                                                                                         { "file", "big.pkg" } } }) } } }) } } }) },
    };
}

// Notes when the download reports itself complete.
class DownloadEnd final : public framework::AppHost {
public:
    explicit DownloadEnd(std::function<void()> noted) : m_noted(std::move(noted)) {}
    void emit(const std::string&, Json payload) override
    {
        if (payload.value("phase", "") == "installing")
            m_noted();
    }
    std::shared_ptr<framework::Window> window(std::string_view) override { return nullptr; }
    std::expected<void, std::string> restart() override { return {}; }

private:
    std::function<void()> m_noted;
};

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The floor: the same tool runs as one fresh install of the package, one after the other.
std::string floor_script(const fs::path& tools, const fs::path& ca, const std::string& link, const fs::path& work, const fs::path& home)
{
    const std::string t = quoted(tools.string());
    const std::string requirement = quoted("=" + std::string(orvane_hub::downloads::install::bundle_requirement));
    const std::string w = quoted(work.string());
    std::string s = "set -e\n";
    s += "curl -sS --fail --cacert " + quoted(ca.string()) + " -o " + w + "/package.pkg " + quoted(link) + "\n";
    s += t + "/usr/sbin/pkgutil --check-signature " + w + "/package.pkg >/dev/null\n";
    s += t + "/usr/sbin/spctl --assess --type install " + w + "/package.pkg\n";
    s += t + "/usr/sbin/pkgutil --expand-full " + w + "/package.pkg " + w + "/expanded\n";
    s += "payload=$(dirname \"$(find " + w + "/expanded -type d -name Big.vst3 -prune | head -n1)\")/../../../..\n";
    const std::pair<const char*, const char*> bundles[] = { { "VST3", "Big.vst3" }, { "Components", "Big.component" } };
    for (const auto& [folder, name] : bundles) {
        const std::string b = "\"$payload/Library/Audio/Plug-Ins/" + std::string(folder) + "/" + name + "\"";
        s += t + "/usr/bin/codesign --verify --deep --strict -R " + requirement + " " + b + "\n";
        s += t + "/usr/bin/plutil -extract CFBundleShortVersionString raw -o - " + b + "/Contents/Info.plist >/dev/null\n";
    }
    s += t + "/bin/ps -axo comm= >/dev/null\n";
    for (const auto& [folder, name] : bundles) {
        const std::string dest = quoted((home / "Library/Audio/Plug-Ins" / folder).string());
        const std::string staged = dest + "/.staged-" + name;
        s += "mkdir -p " + dest + "\n";
        s += t + "/usr/bin/ditto \"$payload/Library/Audio/Plug-Ins/" + std::string(folder) + "/" + name + "\" " + staged + "\n";
        s += t + "/usr/bin/codesign --verify --deep --strict -R " + requirement + " " + staged + "\n";
    }
    for (const auto& [folder, name] : bundles) {
        const std::string dest = quoted((home / "Library/Audio/Plug-Ins" / folder).string());
        s += "mv " + dest + "/.staged-" + name + " " + dest + "/" + name + "\n";
        s += t + "/usr/bin/codesign --verify --deep --strict -R " + requirement + " " + dest + "/" + name + "\n";
    }
    // The installation state read after the install: each bundle's signature and version in place.
    for (const auto& [folder, name] : bundles) {
        const std::string placed = quoted((home / "Library/Audio/Plug-Ins" / folder / name).string());
        s += t + "/usr/bin/codesign --verify --deep --strict -R " + requirement + " " + placed + "\n";
        s += t + "/usr/bin/plutil -extract CFBundleShortVersionString raw -o - " + placed + "/Contents/Info.plist >/dev/null\n";
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    test_support::TempDir scratch;
    test_support::StoreSim sim(catalogue());

    std::printf("preparing two bundles of %zu MB and their package...\n", megabytes);
    const std::vector<test_support::BundleFixture> bundles {
        { "Big.vst3", "1.0.0", hub_settings::team_identifier, megabytes * 1000 * 1000 },
        { "Big.component", "1.0.0", hub_settings::team_identifier, megabytes * 1000 * 1000 },
    };
    const fs::path root = test_support::make_payload_root(scratch / "root", bundles);
    fs::create_directories(sim.packages());
    test_support::make_package(sim.packages() / "big.pkg", { root });
    fs::remove_all(root);

    mb::MoonbaseContext context;
    context.endpoint.origin = sim.origin();
    context.endpoint.roots_pem = test_support::read_file(sim.ca_file());
    context.session_service = platform::random_name("com.orvane.hub.bench-").value() + ".moonbase";
    const fs::path tools = test_support::standin_tool_root();

    // The floor, on a link of its own.
    const auto client = mb::client(context);
    const auto session = customer::identity_post(context.endpoint,
                                                 "/api/customer/identity/sign-in?email=bench%40orvane.test&scheme=JWT", password);
    if (!client || !session || session->status != 200) {
        std::fprintf(stderr, "cannot sign in at the simulator\n");
        return 1;
    }
    const std::string token = session->answer.value("accessToken", "");
    const auto record = mb::customer_get(*client, [] {}, token, "/api/customer/inventory/products/big?includeManifests=true");
    const auto link = record ? mb::download_location(*client, [] {}, token, (*record)["downloads"][0].value("path", ""))
                             : std::unexpected(orvane_hub::HubError::MOONBASE_UNAVAILABLE);
    if (!link) {
        std::fprintf(stderr, "no package link\n");
        return 1;
    }

    // The hub, in a child of its own with a fresh home: everything the command does, timed from the
    // call to the answer.
    struct Times {
        double install;  // the call to the answer
        double download; // the call to the "installing" event
    };
    auto* times = static_cast<Times*>(::mmap(nullptr, sizeof(Times), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::chrono::steady_clock::time_point start;
    const auto run_hub = [&](const fs::path& hub_home) {
        fs::create_directories(hub_home);
        return bench::measured([&] {
            ::setenv("HOME", hub_home.c_str(), 1);
            framework::AppHandle app({ "Orvane Hub", "0.2.5", "com.orvane.hub" }, std::make_shared<DownloadEnd>([&] {
                times->download = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }), 2, 4);
            app.emplace_state<orvane_hub::updates::OperationGate>();
            app.emplace_state<mb::MoonbaseState>();
            app.emplace_state<mb::MoonbaseContext>(context);
            app.emplace_state<mb::InstallTools>(mb::InstallTools { tools.string() });
            const auto call = [&](const std::string& command, Json args) {
                std::promise<framework::CommandAnswer> answer;
                framework::Responder responder([&answer](framework::CommandAnswer a) { answer.set_value(std::move(a)); });
                orvane_hub::dispatch_command(app, { command, std::move(args), "main" }, responder);
                return answer.get_future().get();
            };
            const auto signed_in = call("moonbase_sign_in", { { "email", email }, { "password", password } });
            if (signed_in.kind != framework::CommandAnswer::Kind::Resolved) {
                std::fprintf(stderr, "sign-in failed (run under scripts/with-keyring): %s\n", signed_in.value.dump().c_str());
                return 1;
            }
            start = std::chrono::steady_clock::now();
            const auto installed = call("moonbase_install", { { "productId", "big" } });
            times->install = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (void)customer::SessionStore(context.session_service).remove();
            if (installed.kind != framework::CommandAnswer::Kind::Resolved || !installed.value.value("installed", false)) {
                std::fprintf(stderr, "install failed: %s\n", installed.value.dump().c_str());
                return 1;
            }
            return 0;
        });
    };

    // Alternately, each into a fresh home, so that neither side always finds the caches the other
    // left; the medians are compared.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<double> hub_seconds;
    std::vector<double> download_seconds;
    std::vector<double> floor_seconds;
    bench::Measure hub {};
    bench::Measure floor {};
    for (int run = 0; run < runs; ++run) {
        const fs::path work = scratch / ("floor-" + std::to_string(run));
        fs::create_directories(work);
        const fs::path script = scratch / ("floor-" + std::to_string(run) + ".sh");
        std::ofstream(script) << floor_script(tools, sim.ca_file(), *link, work, scratch / ("floor-home-" + std::to_string(run)));
        const bench::Measure f = bench::measured_program({ "bash", script.string() });
        const bench::Measure h = run_hub(scratch / ("hub-home-" + std::to_string(run)));
        fs::remove_all(work);
        fs::remove_all(scratch / ("floor-home-" + std::to_string(run)));
        fs::remove_all(scratch / ("hub-home-" + std::to_string(run)));
        hub_seconds.push_back(times->install);
        download_seconds.push_back(times->download);
        floor_seconds.push_back(f.seconds);
        hub = { std::max(hub.seconds, h.seconds), std::max(hub.peak_kib, h.peak_kib), hub.status | h.status };
        floor = { std::max(floor.seconds, f.seconds), std::max(floor.peak_kib, f.peak_kib), floor.status | f.status };
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };

    std::printf("\npackage: %.1f MB\n", static_cast<double>(fs::file_size(sim.packages() / "big.pkg")) / 1e6);
    std::printf("%d runs each; times are medians, peaks the largest\n", runs);
    std::printf("%-52s %8.2f s  peak %7.1f MiB  %s\n", "moonbase_install, call to answer", median(hub_seconds), hub.peak_kib / 1024.0,
                hub.status == 0 ? "ok" : "FAILED");
    std::printf("%-52s %8.2f s\n", "  of which the download (to the installing event)", median(download_seconds));
    std::printf("%-52s %8.2f s  peak %7.1f MiB  %s\n", "floor: curl -o and the bare tool runs, by a script", median(floor_seconds),
                floor.peak_kib / 1024.0, floor.status == 0 ? "ok" : "FAILED");
    std::printf("\ninstall command / floor: %.2f\n", median(hub_seconds) / median(floor_seconds));
    bench::table_row("install command, 2 bundles", bench::figure(median(hub_seconds), "s"), "curl -o and the bare tool runs",
                     bench::figure(median(floor_seconds), "s"), median(hub_seconds) / median(floor_seconds));
    return hub.status || floor.status;
}
