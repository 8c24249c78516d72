#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// Prereleases the store offers a customer, found only by asking for a product at a given version.
namespace orvane_hub::moonbase_hub {

// Whether `answer` is the product `id` at exactly `version`, marked as a prerelease, downloadable,
// and with a macOS download. The install command applies the same test to a version it is asked for.
bool offered_prerelease(const nlohmann::json& answer, std::string_view id, std::string_view version);

} // namespace orvane_hub::moonbase_hub
