#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/moonbase/bundle_specs.hpp"
#include "app/src/downloads/install/moonbase/package_checks.hpp"

namespace orvane_hub::downloads::install::moonbase {

// The installation state of one product as the front end sees it.
struct MoonbaseInstallation {
    bool installed = false;             // at least one bundle examined and none missing
    bool incomplete = false;            // some missing and some found
    std::optional<std::string> version; // the lowest readable version among the found bundles
    std::vector<std::string> formats;   // the format of each found bundle, in examination order
    std::vector<std::string> missing;   // the name of each bundle not found, in examination order

    friend bool operator==(const MoonbaseInstallation&, const MoonbaseInstallation&) = default;
};

// The compact JSON object with the keys "installed", "incomplete", "version", "formats",
// "missing" in that order.
std::string to_json_text(const MoonbaseInstallation&);

// Which bundles of `product_id` are really installed: each expected bundle (or, with none expected,
// each bundle of the product's receipt) counts as found only when a real folder stands at its
// destination and passes the signature check. Reads only; every problem becomes data.
MoonbaseInstallation inspect(std::string_view product_id, std::span<const BundleSpec> expected,
                             const InstallPaths& paths, const PackageChecks& checks);

} // namespace orvane_hub::downloads::install::moonbase
