#include "app/src/downloads/install/moonbase/inspect.hpp"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "app/src/downloads/install/moonbase/compare_versions.hpp"
#include "app/src/downloads/install/moonbase/destination.hpp"
#include "app/src/downloads/install/moonbase/receipt.hpp"
#include "app/src/downloads/install/safe_files.hpp"

namespace orvane_hub::downloads::install::moonbase {

namespace {

constexpr std::uint64_t receipt_limit = 2 * 1024 * 1024;

// The bundles of the product's receipt, when there is a receipt of this product whose every bundle
// is a valid bundle name of the format it claims. Anything else counts as no receipt.
std::optional<std::vector<BundleSpec>> receipt_bundles(std::string_view product_id, const InstallPaths& paths)
{
    const auto bytes = read_bounded(receipt_path(paths.receipts_dir, product_id), receipt_limit);
    if (!bytes)
        return std::nullopt;
    auto receipt = parse_receipt(*bytes);
    if (!receipt || receipt->product_id != product_id)
        return std::nullopt;
    for (const auto& bundle : receipt->bundles) {
        const auto spec = bundle_spec(bundle.bundle_name);
        if (!spec || spec->format != bundle.format || spec->bundle_name != bundle.bundle_name)
            return std::nullopt;
    }
    return std::move(receipt->bundles);
}

bool real_folder(const std::filesystem::path& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string to_json_text(const MoonbaseInstallation& state)
{
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["installed"] = state.installed;
    document["incomplete"] = state.incomplete;
    document["version"] = state.version ? nlohmann::ordered_json(*state.version) : nlohmann::ordered_json(nullptr);
    document["formats"] = state.formats;
    document["missing"] = state.missing;
    // Bundle names and versions are ASCII by construction; replace rather than throw regardless.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

MoonbaseInstallation inspect(std::string_view product_id, std::span<const BundleSpec> expected,
                             const InstallPaths& paths, const PackageChecks& checks)
{
    std::vector<BundleSpec> to_examine(expected.begin(), expected.end());
    if (to_examine.empty()) {
        if (auto from_receipt = receipt_bundles(product_id, paths))
            to_examine = std::move(*from_receipt);
    }

    MoonbaseInstallation state;
    std::vector<std::string> versions;
    for (const auto& bundle : to_examine) {
        const auto destination = destination_for(paths, bundle.format) / bundle.bundle_name;
        // The link itself is looked at: a link to a valid bundle elsewhere is not an installed bundle.
        if (real_folder(destination) && checks.signature(destination)) {
            state.formats.push_back(bundle.format);
            if (auto version = checks.version(destination))
                versions.push_back(std::move(*version));
        } else {
            state.missing.push_back(bundle.bundle_name);
        }
    }
    std::ranges::stable_sort(versions, [](const std::string& a, const std::string& b) {
        return compare_versions(a, b) == std::strong_ordering::less;
    });
    if (!versions.empty())
        state.version = versions.front();
    state.installed = !to_examine.empty() && state.missing.empty();
    state.incomplete = !state.missing.empty() && !state.formats.empty();
    return state;
}

} // namespace orvane_hub::downloads::install::moonbase
