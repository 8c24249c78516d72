/*
 * Installs the plug-in bundles of a package into their plug-in folders and records them in a
 * receipt. install_package checks the package, expands it into a work folder under the backups
 * folder, finds the bundles with locate_bundles, and requires every bundle to pass the signature
 * check, share one version and pass the idle check for its destination. stage then copies each
 * bundle into a work folder inside its own plug-in folder; swap_in moves any existing bundle into
 * a backup folder and renames the copy into place, logging each change so roll_back can undo them
 * newest first. Every filesystem change of the swap goes through SwapOperations, and the receipt
 * is written only after a complete, verified swap.
 */
#include "app/src/downloads/install/moonbase/install_package.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "app/src/downloads/install/moonbase/destination.hpp"
#include "app/src/downloads/install/safe_files.hpp"
#include "platform/process.hpp"
#include "platform/work_files.hpp"

namespace orvane_hub::downloads::install::moonbase {

namespace fs = std::filesystem;

namespace {

// Counted over all folders of the walk, so an oversized payload ends with INSTALL_PACKAGE instead
// of being walked to its end.
constexpr std::size_t max_walked_entries = 200'000;
// A payload with 9 or more matching bundles is refused as a package error.
constexpr std::size_t max_bundles = 8;
// The expanded package lives in a work folder with this prefix under backups_dir.
constexpr std::string_view expansion_prefix = "moonbase-expand-";
// Staging folders are created inside the plug-in folders themselves; the leading dot makes them
// hidden entries there.
constexpr std::string_view staging_prefix = ".orvane-moonbase-";
// Appended to the tool root, so with an empty root this exact absolute path is run.
constexpr std::string_view ditto = "/usr/bin/ditto";

bool same_bundle(const BundleSpec& a, const BundleSpec& b)
{
    return a.format == b.format && a.bundle_name == b.bundle_name;
}

// True when `spec` is among `specs`; used to keep the walk to the expected bundles.
bool names(std::span<const BundleSpec> specs, const BundleSpec& spec)
{
    return std::ranges::any_of(specs, [&](const BundleSpec& other) { return same_bundle(other, spec); });
}

fs::path destination_of(const InstallPaths& paths, const BundleSpec& spec)
{
    return destination_for(paths, spec.format) / spec.bundle_name;
}

// A bundle copied beside its destination; dropping it removes the staging folder and whatever is
// still in it.
struct StagedBundle {
    BundleSpec spec;
    // Owns the staging folder; it lives until the vector of staged bundles is destroyed when
    // install_package returns.
    platform::WorkFolder folder;
    // The copy inside `folder`; after a successful swap it has been renamed away, leaving the
    // folder empty for removal.
    fs::path staged;
};

// Stops at the first bundle that fails; bundles already staged are destroyed with the local
// vector, which removes their folders too.
std::expected<std::vector<StagedBundle>, HubError> stage(std::span<const LocatedBundle> located,
                                                         const InstallPaths& paths, const PackageChecks& checks,
                                                         const std::string& tool_root)
{
    std::vector<StagedBundle> staged;
    for (const auto& bundle : located) {
        // Inside the bundle's own plug-in folder, so that moving the copy into place is a rename
        // within one folder and never a second copy.
        auto folder = platform::WorkFolder::create_in(destination_for(paths, bundle.spec.format), staging_prefix);
        if (!folder)
            return std::unexpected(HubError::INSTALL_STORAGE);
        fs::path copy = folder->path() / bundle.spec.bundle_name;
        // The copy takes the bundle's own name, so renaming it into place keeps that name.
        const auto copied = platform::run_process(tool_root + std::string(ditto),
                                                  std::vector<std::string> { bundle.path.string(), copy.string() });
        // A process that did not start and one that exited with failure are both storage errors.
        if (!copied || !copied->succeeded())
            return std::unexpected(HubError::INSTALL_STORAGE);
        // The copy is checked as well as the source, because the copy is what gets renamed into
        // place.
        if (auto signed_copy = checks.signature(copy); !signed_copy)
            return std::unexpected(signed_copy.error());
        staged.push_back(StagedBundle { bundle.spec, std::move(*folder), std::move(copy) });
    }
    return staged;
}

// What the swap changed, newest last, for the rollback.
struct SwapLog {
    // Each entry pairs where the old bundle now sits with the place it must return to.
    std::vector<std::pair<fs::path, fs::path>> moved_aside; // (backup path, destination)
    std::vector<fs::path> placed;                           // destinations of the new bundles
};

// Works bundle by bundle: cancellation check, move the old folder aside, rename the staged copy
// in, flush the plug-in folder. Each change is logged before the next step, so on any early return
// the log holds exactly what roll_back must undo. Cancellation is seen only before a bundle
// starts, never between its move aside and its placement.
std::expected<void, HubError> swap_in(std::span<const StagedBundle> staged, const fs::path& backup_folder,
                                      const InstallPaths& paths, const PackageChecks& checks,
                                      const Cancelled& cancelled, const SwapOperations& operations, SwapLog& log)
{
    for (std::size_t position = 0; position < staged.size(); ++position) {
        const auto& bundle = staged[position];
        if (cancelled())
            return std::unexpected(HubError::DOWNLOAD_CANCELLED);
        const fs::path destination = destination_of(paths, bundle.spec);
        switch (operations.status(destination)) {
        case SwapOperations::Status::Directory: {
            // Named by install position, so two bundles of one name in different folders cannot
            // collide in the backup folder.
            fs::path backup = backup_folder / (std::to_string(position) + "-" + bundle.spec.bundle_name);
            // When this rename fails nothing is logged for this bundle; changes to earlier bundles
            // are already in the log for the caller's rollback.
            if (auto moved = operations.rename(destination, backup); !moved)
                return std::unexpected(moved.error());
            log.moved_aside.emplace_back(std::move(backup), destination);
            break;
        }
        case SwapOperations::Status::Other:
            // A file or a link where a bundle belongs is not ours to move or replace.
            return std::unexpected(HubError::INSTALL_UNSAFE_PATH);
        case SwapOperations::Status::Missing:
            break;
        case SwapOperations::Status::Unreadable:
            return std::unexpected(HubError::INSTALL_STORAGE);
        }
        // The staged copy sits in a folder inside this same plug-in folder, so this rename moves
        // no data.
        if (auto placed = operations.rename(bundle.staged, destination); !placed)
            return std::unexpected(placed.error());
        // Logged straight after the rename, so a failed flush below still makes roll_back remove
        // this bundle.
        log.placed.push_back(destination);
        if (auto flushed = operations.sync_folder(destination_for(paths, bundle.spec.format)); !flushed)
            return std::unexpected(flushed.error());
    }
    // A second signature pass on the installed paths, run only once every bundle is in place; a
    // failure here still rolls back the whole swap.
    for (const auto& bundle : staged) {
        if (auto verified = checks.signature(destination_of(paths, bundle.spec)); !verified)
            return std::unexpected(verified.error());
    }
    return {};
}

// Undoes a failed swap, newest change first: removes every placed bundle, then moves every
// replaced one back. Every step runs even after one fails; true when all succeeded.
bool roll_back(const SwapLog& log, const SwapOperations& operations)
{
    bool complete = true;
    // remove_all returns an error_code, which converts to true when removal failed; a failure is
    // recorded and the remaining steps still run.
    for (const auto& placed : log.placed | std::views::reverse) {
        if (operations.remove_all(placed))
            complete = false;
    }
    // Old bundles go back only after all placed ones are removed, since a placed bundle occupies
    // the same destination.
    for (const auto& [backup, destination] : log.moved_aside | std::views::reverse) {
        if (!operations.rename(backup, destination))
            complete = false;
    }
    return complete;
}

} // namespace

// The set used on the real filesystem, built from lstat, exclusive_rename, sync_dir and
// std::filesystem::remove_all.
SwapOperations SwapOperations::real()
{
    return SwapOperations {
        .status = [](const fs::path& path) {
            struct stat info;
            // lstat does not follow links, so only a real folder is Directory and a link, even to
            // a folder, is Other.
            if (::lstat(path.c_str(), &info) == 0)
                return S_ISDIR(info.st_mode) ? Status::Directory : Status::Other;
            // Only ENOENT means nothing is there; any other lstat failure, such as a permission
            // error, is Unreadable.
            return errno == ENOENT ? Status::Missing : Status::Unreadable;
        },
        .rename = [](const fs::path& from, const fs::path& to) { return exclusive_rename(from, to); },
        .sync_folder = [](const fs::path& folder) { return sync_dir(folder); },
        .remove_all = [](const fs::path& path) {
            std::error_code error;
            // The error_code overload does not throw; the returned code tells the caller whether
            // removal failed.
            fs::remove_all(path, error);
            return error;
        },
    };
}

// Walks the payload depth first with an explicit stack of folders. A folder whose name is a bundle
// name is never descended into, whether it is kept or skipped; every other folder is. The result
// holds each bundle once, includes every expected bundle when any were given, and puts VST3
// bundles before AU ones, each group in walk order.
std::expected<std::vector<LocatedBundle>, HubError> locate_bundles(const fs::path& payload,
                                                                   std::span<const BundleSpec> expected)
{
    std::vector<fs::path> to_list { payload };
    std::vector<LocatedBundle> located;
    std::size_t entries = 0;
    while (!to_list.empty()) {
        const fs::path folder = std::move(to_list.back());
        to_list.pop_back();
        std::error_code error;
        // A folder that cannot be listed fails the whole walk as a storage error.
        fs::directory_iterator listing(folder, error);
        if (error)
            return std::unexpected(HubError::INSTALL_STORAGE);
        for (; listing != fs::directory_iterator(); listing.increment(error)) {
            if (error)
                return std::unexpected(HubError::INSTALL_STORAGE);
            // Every entry counts, files and skipped links included, across all folders.
            if (++entries > max_walked_entries)
                return std::unexpected(HubError::INSTALL_PACKAGE);
            // symlink_status describes the entry itself, so a link to a folder is not treated as a
            // folder.
            const auto type = listing->symlink_status(error);
            if (error)
                return std::unexpected(HubError::INSTALL_STORAGE);
            if (!fs::is_directory(type))
                continue; // files, and links even to folders
            // A name that is not UTF-8 holds bytes outside ASCII and so is never a bundle name;
            // the raw bytes answer the same as a decoded text would.
            const auto spec = bundle_spec(listing->path().filename().native());
            if (!spec) {
                to_list.push_back(listing->path());
                continue;
            }
            // With an expected list, unlisted bundles are neither located nor walked into.
            if (!expected.empty() && !names(expected, *spec))
                continue;
            // The same format and name twice anywhere in the payload, for example two "Synth.vst3"
            // in different subfolders, makes the package ambiguous.
            if (std::ranges::any_of(located, [&](const LocatedBundle& b) { return same_bundle(b.spec, *spec); }))
                return std::unexpected(HubError::INSTALL_PACKAGE);
            located.push_back(LocatedBundle { *spec, listing->path() });
        }
        // An error on the last increment ends the loop as if the listing were done; this check
        // catches it.
        if (error)
            return std::unexpected(HubError::INSTALL_STORAGE);
    }
    if (located.empty() || located.size() > max_bundles)
        return std::unexpected(HubError::INSTALL_PACKAGE);
    // Every expected spec must have been found, so a product is never installed in part.
    for (const auto& spec : expected) {
        if (!std::ranges::any_of(located, [&](const LocatedBundle& b) { return same_bundle(b.spec, spec); }))
            return std::unexpected(HubError::INSTALL_PACKAGE);
    }
    // VST3 bundles move to the front, so they are staged and swapped before AU bundles.
    std::ranges::stable_partition(located, [](const LocatedBundle& b) { return b.spec.format == "vst3"; });
    return located;
}

std::expected<MoonbaseReceipt, HubError> install_package(const fs::path& package, std::string_view product_id,
                                                         std::span<const BundleSpec> expected,
                                                         const InstallPaths& paths, const PackageChecks& checks,
                                                         const Cancelled& cancelled)
{
    // The same install with a default-constructed InstallEnvironment.
    return install_package(package, product_id, expected, paths, checks, cancelled, InstallEnvironment {});
}

std::expected<MoonbaseReceipt, HubError> install_package(const fs::path& package, std::string_view product_id,
                                                         std::span<const BundleSpec> expected,
                                                         const InstallPaths& paths, const PackageChecks& checks,
                                                         const Cancelled& cancelled,
                                                         const InstallEnvironment& environment)
{
    if (auto secured = paths.ensure_set(); !secured)
        return std::unexpected(secured.error());
    // The package file itself is checked before it is expanded.
    if (auto package_ok = checks.package(package); !package_ok)
        return std::unexpected(package_ok.error());

    // Declared in this order so that leaving the call removes the backup folder first, then the
    // staging folders, then the expansion.
    auto expansion = platform::WorkFolder::create_in(paths.backups_dir, expansion_prefix);
    if (!expansion)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // The expansion goes to this path inside the expansion folder, so it is removed with that
    // folder.
    const fs::path payload = expansion->path() / "payload";
    if (auto expanded = checks.expand(package, payload); !expanded)
        return std::unexpected(expanded.error());

    auto located = locate_bundles(payload, expected);
    if (!located)
        return std::unexpected(located.error());

    std::optional<std::string> package_version;
    // Every located bundle is checked in the payload before anything is staged; the first version
    // sets the package version and each later one must match it as text, so "1.2" and "1.2.0"
    // differ here although compare_versions calls them equal.
    for (const auto& bundle : *located) {
        if (auto signed_bundle = checks.signature(bundle.path); !signed_bundle)
            return std::unexpected(signed_bundle.error());
        auto version = checks.version(bundle.path);
        // All bundles of one package carry one version, compared as text.
        if (!version || (package_version && *version != *package_version))
            return std::unexpected(HubError::INSTALL_PACKAGE);
        package_version = std::move(version);
    }
    // A failing idle check for any destination ends the install before any copy is made.
    for (const auto& bundle : *located) {
        if (auto idle = checks.idle(destination_of(paths, bundle.spec)); !idle)
            return std::unexpected(idle.error());
    }
    // The last cancellation check before copies appear in the plug-in folders.
    if (cancelled())
        return std::unexpected(HubError::DOWNLOAD_CANCELLED);

    auto staged = stage(*located, paths, checks, environment.tool_root);
    if (!staged)
        return std::unexpected(staged.error());

    // Created only after staging succeeds, so an earlier failure leaves no backup folder behind.
    auto backup = platform::WorkFolder::create_in(paths.backups_dir, "moonbase-" + std::string(product_id) + "-");
    if (!backup)
        return std::unexpected(HubError::INSTALL_STORAGE);

    SwapLog log;
    if (auto swapped = swap_in(*staged, backup->path(), paths, checks, cancelled, environment.operations, log);
        !swapped) {
        // True means every change was undone, so the swap's own error is returned and the backup
        // folder is removed on return.
        if (roll_back(log, environment.operations))
            return std::unexpected(swapped.error());
        // What could not be put back is only in the backup folder now: it stays for recovery.
        backup->keep();
        return std::unexpected(HubError::INSTALL_RECOVERY_REQUIRED);
    }

    // package_version holds a value here: locate_bundles never returns an empty list, and each
    // bundle had to yield a version.
    MoonbaseReceipt receipt { std::string(product_id), std::move(*package_version), {} };
    // Bundles are recorded in staged order, VST3 first.
    for (const auto& bundle : *staged)
        receipt.bundles.push_back(bundle.spec);
    const auto bytes = receipt_to_json(receipt);
    if (!bytes)
        return std::unexpected(bytes.error());
    // The new bundles stay installed whatever happens here: the swap is complete and checked.
    if (auto written = atomic_write(receipt_path(paths.receipts_dir, product_id), *bytes); !written)
        return std::unexpected(written.error());
    return receipt;
}

} // namespace orvane_hub::downloads::install::moonbase
