#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/moonbase/bundle_specs.hpp"
#include "app/src/downloads/install/moonbase/package_checks.hpp"
#include "app/src/downloads/install/moonbase/receipt.hpp"
#include "hub_settings.hpp"
#include "platform/hub_error.hpp"

namespace orvane_hub::downloads::install::moonbase {

// One plug-in bundle found in an expanded package.
struct LocatedBundle {
    BundleSpec spec;
    std::filesystem::path path; // the bundle folder inside the payload
};

// Finds the bundles of an expanded payload: every folder whose name is a bundle name (never looked
// into, never followed through a link), kept only when `expected` is empty or names it. Fails with
// "INSTALL_PACKAGE" on more than 200,000 entries, a bundle found twice, none or more than 8, or an
// expected bundle missing; "INSTALL_STORAGE" when a listing or an entry cannot be read. The result is
// in install order: "vst3" bundles first, each group in the order the walk met them.
std::expected<std::vector<LocatedBundle>, HubError> locate_bundles(const std::filesystem::path& payload,
                                                                   std::span<const BundleSpec> expected);

// True once the user has asked to cancel the install.
using Cancelled = std::function<bool()>;

// Installs the bundles of the installer package at `package` for `product_id` and writes its
// receipt: checks the package, expands it, checks every bundle and that nothing uses its
// destination, copies them beside their destinations, swaps them in one by one (moving the bundles
// they replace into a backup folder), checks them again in place, and rolls every swapped bundle
// back when any of that fails. "INSTALL_RECOVERY_REQUIRED" means the rollback itself failed; the
// backup folder is then left in `backups_dir`. `cancelled` is asked before the copies and before
// each bundle's swap.
std::expected<MoonbaseReceipt, HubError> install_package(const std::filesystem::path& package,
                                                         std::string_view product_id,
                                                         std::span<const BundleSpec> expected,
                                                         const InstallPaths& paths, const PackageChecks& checks,
                                                         const Cancelled& cancelled);

// What the swap does to the disk, one operation each, so that tests can make one of them fail at
// a chosen moment (another process racing us, a full or failing disk). The defaults are the real
// operations.
struct SwapOperations {
    enum class Status { Directory, Other, Missing, Unreadable };

    // The status of `path` itself, not of a link's target.
    std::function<Status(const std::filesystem::path&)> status;
    // Renames only onto nothing.
    std::function<std::expected<void, HubError>(const std::filesystem::path&, const std::filesystem::path&)> rename;
    std::function<std::expected<void, HubError>(const std::filesystem::path&)> sync_folder;
    // Removes a placed bundle with everything in it.
    std::function<std::error_code(const std::filesystem::path&)> remove_all;

    static SwapOperations real();
};

// Where the engine finds its tools and how it touches the disk beyond the checks.
struct InstallEnvironment {
    std::string tool_root = hub_settings::tool_root; // prefix of "/usr/bin/ditto"
    SwapOperations operations = SwapOperations::real();
};

std::expected<MoonbaseReceipt, HubError> install_package(const std::filesystem::path& package,
                                                         std::string_view product_id,
                                                         std::span<const BundleSpec> expected,
                                                         const InstallPaths& paths, const PackageChecks& checks,
                                                         const Cancelled& cancelled,
                                                         const InstallEnvironment& environment);

} // namespace orvane_hub::downloads::install::moonbase
