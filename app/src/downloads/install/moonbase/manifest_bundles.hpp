#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/downloads/install/moonbase/bundle_specs.hpp"

namespace orvane_hub::downloads::install::moonbase {

// A product never installs more bundles than this.
inline constexpr std::size_t max_manifest_bundles = 8;

// The bundles that a product's manifest paths (or the bundle names the front end sends back) name:
// a text counts when its last component, trailing "/" removed, is a bundle folder name. Texts that
// name no bundle are skipped, a bundle named again is kept at its first position, and at most
// `max_manifest_bundles` are kept.
std::vector<BundleSpec> manifest_bundles(std::span<const std::string> texts);
std::vector<BundleSpec> manifest_bundles(std::span<const std::string_view> texts);

} // namespace orvane_hub::downloads::install::moonbase
