#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/downloads/install/moonbase/bundle_specs.hpp"
#include "platform/hub_error.hpp"
#include "platform/json_strict.hpp"

namespace orvane_hub::downloads::install::moonbase {

// What one successful install wrote: the product, the one version all its bundles carry, and the
// bundles in install order (every "vst3" bundle before every other).
struct MoonbaseReceipt {
    std::string product_id;
    std::string version;
    std::vector<BundleSpec> bundles;

    friend bool operator==(const MoonbaseReceipt&, const MoonbaseReceipt&) = default;
};

// `receipts_dir` / ("moonbase-" + product id + ".json"). The id must already have passed the
// product-id check, which keeps the name one plain component.
std::filesystem::path receipt_path(const std::filesystem::path& receipts_dir, std::string_view product_id);

// The receipt's file content: one compact JSON object, keys "product_id", "version", "bundles" in
// that order, no trailing newline. Fails with "DOWNLOAD_INVALID" when a text is not UTF-8.
std::expected<std::string, HubError> receipt_to_json(const MoonbaseReceipt&);

// Reads a receipt file's content: an object holding each of the three keys exactly once (other keys
// skipped), or an array of exactly the three values in field order. Only the form is checked.
std::expected<MoonbaseReceipt, platform::json_strict::Error> parse_receipt(std::string_view text);

} // namespace orvane_hub::downloads::install::moonbase
