// Measures the install engine against the floor of a plain copy, on the stand-in tools:
//   install_bench [MB per bundle, default 200] [installed products for inspect, default 50]
// 1. cp -a of two bundles of MB megabytes each;
// 2. install_package of a package holding the same two bundles;
// 3. inspect of every one of N installed products (two small bundles each, found through receipts).
// Each step runs in a child process, so its peak memory (its own or that of any tool it ran) is
// measured alone. Prints wall time and peak resident memory per step.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/mac_checks.hpp"
#include "app/src/downloads/install/moonbase/inspect.hpp"
#include "app/src/downloads/install/moonbase/install_package.hpp"
#include "app/src/downloads/install/safe_files.hpp"
#include "tests/bench/bench_support.hpp"
#include "tests/support/mac_standins.hpp"
#include "tests/support/plugin_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace orvane_hub::downloads::install;
using namespace orvane_hub::downloads::install::moonbase;

using bench::Measure;
using bench::measured;
using bench::print;

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int products = argc > 2 ? std::atoi(argv[2]) : 50;
    test_support::TempDir home;
    test_support::TempDir scratch;
    auto paths = paths_for(home.path(), home / "Library/Application Support/com.orvane.hub");
    if (!paths || !paths->ensure_set()) {
        std::fprintf(stderr, "cannot set up the install folders\n");
        return 1;
    }
    const MacChecks checks(test_support::standin_tool_root());
    InstallEnvironment environment;
    environment.tool_root = test_support::standin_tool_root().string();

    std::printf("preparing two bundles of %zu MB and their package...\n", megabytes);
    const std::vector<test_support::BundleFixture> bundles {
        { "Big.vst3", "1.0.0", hub_settings::team_identifier, megabytes * 1000 * 1000 },
        { "Big.component", "1.0.0", hub_settings::team_identifier, megabytes * 1000 * 1000 },
    };
    const fs::path root = test_support::make_payload_root(scratch / "root", bundles);
    test_support::make_package(scratch / "big.pkg", { root });

    const fs::path vst3 = root / "Library/Audio/Plug-Ins/VST3/Big.vst3";
    const fs::path component = root / "Library/Audio/Plug-Ins/Components/Big.component";
    const auto copy_with = [&](const std::string& options, const std::string& into) {
        return measured([&] {
            fs::create_directories(scratch / into);
            const std::string command = "cp -a " + options + " '" + vst3.string() + "' '" + component.string() + "' '"
                + (scratch / into).string() + "'";
            return std::system(command.c_str()) == 0 ? 0 : 1;
        });
    };
    const Measure copy = copy_with("", "copy");
    // Where the file system clones (reflinks), cp -a copies no data at all; this is the copy of
    // the bytes.
    const Measure full_copy = copy_with("--reflink=never", "full-copy");
    // The two steps of an install that touch every byte more than once: the expansion, and the
    // signature check that runs three times per bundle (in the payload, staged, in place).
    const Measure expansion = measured([&] { return checks.expand(scratch / "big.pkg", scratch / "expanded") ? 0 : 1; });
    const Measure signature = measured([&] { return checks.signature(vst3) ? 0 : 1; });
    const Measure install = measured([&] {
        const auto receipt = install_package(scratch / "big.pkg", "big", {}, *paths, checks, [] { return false; }, environment);
        if (!receipt)
            std::fprintf(stderr, "install failed: %s\n", std::string(receipt.error().code()).c_str());
        return receipt ? 0 : 1;
    });
    const Measure replace = measured([&] {
        const auto receipt = install_package(scratch / "big.pkg", "big", {}, *paths, checks, [] { return false; }, environment);
        return receipt ? 0 : 1;
    });

    std::printf("preparing %d installed products...\n", products);
    for (int i = 0; i < products; ++i) {
        const std::string name = "Product" + std::to_string(i);
        test_support::make_bundle(paths->vst3_dir, { name + ".vst3", "1.0." + std::to_string(i) });
        test_support::make_bundle(paths->components_dir, { name + ".component", "1.0." + std::to_string(i) });
        const MoonbaseReceipt receipt { "p" + std::to_string(i), "1.0." + std::to_string(i),
                                        { { "vst3", name + ".vst3" }, { "au", name + ".component" } } };
        if (!atomic_write(receipt_path(paths->receipts_dir, receipt.product_id), *receipt_to_json(receipt))) {
            std::fprintf(stderr, "cannot write a receipt\n");
            return 1;
        }
    }
    const Measure states = measured([&] {
        int installed = 0;
        for (int i = 0; i < products; ++i)
            installed += inspect("p" + std::to_string(i), {}, *paths, checks).installed ? 1 : 0;
        return installed == products ? 0 : 1;
    });

    std::printf("\n");
    print(("cp -a of the two bundles (" + std::to_string(2 * megabytes) + " MB)").c_str(), copy);
    print("cp -a --reflink=never of the same", full_copy);
    print("  pkgutil --expand-full of the package", expansion);
    print("  codesign --verify of one bundle", signature);
    print("install_package, first install", install);
    print("install_package, replacing the same bundles", replace);
    print(("inspect of " + std::to_string(products) + " installed products").c_str(), states);
    std::printf("\ninstall / cp -a: %.2f (first), %.2f (replacement); install / byte copy: %.2f (first), %.2f (replacement)\n"
                "inspect: %.1f ms per product\n",
                install.seconds / copy.seconds, replace.seconds / copy.seconds, install.seconds / full_copy.seconds,
                replace.seconds / full_copy.seconds, 1000 * states.seconds / products);
    bench::table_row("install_package, 2 bundles of " + std::to_string(megabytes) + " MB", bench::figure(install.seconds, "s"),
                     "cp -a of the bundles", bench::figure(copy.seconds, "s"), install.seconds / copy.seconds);
    std::printf("row\tinspect, per installed product\t%.2f ms\t\t\t\n", 1000 * states.seconds / products);
    return copy.status || full_copy.status || expansion.status || signature.status || install.status || replace.status
        || states.status;
}
