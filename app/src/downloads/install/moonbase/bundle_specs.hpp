#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_strict.hpp"

namespace orvane_hub::downloads::install::moonbase {

// One plug-in bundle of a product: its format ("vst3" or "au") and its folder name. Built from a
// folder name only by `bundle_spec`; read back from a receipt it holds whatever the receipt held.
struct BundleSpec {
    std::string format;
    std::string bundle_name;

    friend bool operator==(const BundleSpec&, const BundleSpec&) = default;
};

// The bundle that a folder called `name` is, when the name is a safe file name ending in
// ".component" (format "au") or ".vst3" (format "vst3"), case-sensitively, with something before
// the extension. Every other name is no bundle.
std::optional<BundleSpec> bundle_spec(std::string_view name);

// The JSON form, as stored in receipts: {"format":…,"bundle_name":…}, compact, in that key order.
std::string to_json_text(const BundleSpec&);
void to_json(nlohmann::ordered_json&, const BundleSpec&);

// Reads the JSON form back from a value parsed by `platform::json_strict::parse`: an object holding
// "format" and "bundle_name" once each as strings (other keys are skipped), or an array of exactly
// two strings, format first. Only the form is checked, not the values.
std::expected<BundleSpec, platform::json_strict::Error> read_bundle_spec(const nlohmann::ordered_json&);
// A JSON array of such elements, of any length: read whole or not at all.
std::expected<std::vector<BundleSpec>, platform::json_strict::Error>
read_bundle_specs(const nlohmann::ordered_json&);

// The same from text: exactly one JSON value, white space around it allowed.
std::expected<BundleSpec, platform::json_strict::Error> parse_bundle_spec(std::string_view text);
std::expected<std::vector<BundleSpec>, platform::json_strict::Error> parse_bundle_specs(std::string_view text);

} // namespace orvane_hub::downloads::install::moonbase
