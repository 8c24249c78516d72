#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/moonbase_hub/client.hpp"
#include "framework/core/runtime.hpp"

// Prereleases the store offers a customer, found only by asking for a product at a given version.
namespace orvane_hub::moonbase_hub {

struct HubProduct;

// How long one probe may take, all of it: connecting, the head and the body.
inline constexpr std::chrono::milliseconds probe_timeout = std::chrono::seconds(15);
inline constexpr std::size_t probe_answer_limit = 4 * 1024 * 1024;

// The 17 versions that could follow `current`: the next twelve patch releases, the first four of
// the next minor release and the next major release, in that order. Without a usable current
// version (none, or a first part that is not a number) the candidates follow 0.1.0.
std::vector<std::string> prerelease_candidates(const std::optional<std::string>& current);

// The store's record of product `id` at `version` when it offers it as a prerelease (see
// `offered_prerelease`); none for every failure. A refusal, 401 included, leaves the stored session
// alone: a guess at a version the store does not know is not a sign of a dead session.
std::optional<nlohmann::json> probe_version(const Client&, std::string_view access_token, std::string_view id,
                                            std::string_view version, std::chrono::milliseconds timeout = probe_timeout);

// Whether `answer` is the product `id` at exactly `version`, marked as a prerelease, downloadable,
// and with a macOS download. The install command applies the same test to a version it is asked for.
bool offered_prerelease(const nlohmann::json& answer, std::string_view id, std::string_view version);

// Probes all candidates of `product` at once on the runtime's blocking pool and, when the highest
// offered one (the earlier candidate among equal versions) is newer than the product's current
// version, shows the product at it. Never fails; waits for every probe before it returns.
void find_prerelease(framework::Runtime&, std::shared_ptr<const Client>, const std::string& access_token, HubProduct& product,
                     std::chrono::milliseconds timeout = probe_timeout);

// Shows `product` at the offered prerelease `answer`: its version, downloadable and installable,
// the download's size and, when the answer lists any, its bundles. Unchanged without a macOS download.
void apply_prerelease(HubProduct& product, const nlohmann::json& answer);

} // namespace orvane_hub::moonbase_hub
