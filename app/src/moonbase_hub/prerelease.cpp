/*
 * Finds prereleases by guessing. It builds 17 candidate version strings from the product's current
 * version and probes the store for each of them at once on the blocking pool. It keeps the answers
 * that pass `offered_prerelease` and applies the highest one only when it is newer than the
 * current version. Every failure along the way turns into no answer, so the product keeps what it
 * already had.
 */
#include "app/src/moonbase_hub/prerelease.hpp"

#include <limits>

#include "app/src/downloads/install/moonbase/compare_versions.hpp"
#include "app/src/downloads/install/moonbase/manifest_bundles.hpp"
#include "app/src/moonbase_hub/download_choice.hpp"
#include "app/src/moonbase_hub/library.hpp"
#include "customer/url_guard.hpp"
#include "platform/decimal.hpp"
#include "platform/json_read.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

namespace json_read = platform::json_read;
using downloads::install::moonbase::compare_versions;

// Product records sit below this path, and `probe_version` also passes it to `tenant_url`, so each
// built address has to stay below it.
constexpr std::string_view product_prefix = "/api/customer/inventory/products/";

// True only when the key exists and holds a string equal byte for byte; a number or null under the
// key counts as a mismatch.
bool text_equals(const nlohmann::json& record, const char* key, std::string_view expected)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// Only a JSON true counts: the string "true", the number 1 or a missing key all give false.
bool is_true(const nlohmann::json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// One optional "+" and one or more ASCII digits that fit 64 bits.
std::optional<std::uint64_t> version_number(std::string_view part)
{
    if (part.starts_with('+'))
        part.remove_prefix(1);
    return platform::decimal(part);
}

std::string version_text(std::uint64_t major, std::uint64_t minor, std::uint64_t patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

const std::string& version_of(const nlohmann::json& answer)
{
    // Every answer kept has passed `offered_prerelease`, so its "version" is a string.
    return answer.at("version").get_ref<const std::string&>();
}

} // namespace

std::vector<std::string> prerelease_candidates(const std::optional<std::string>& current)
{
    std::uint64_t major = 0, minor = 1, next = 0;
    bool parsed = false;
    if (current) {
        std::string_view core = *current;
        // Drops any pre-release or build suffix, so "1.2.3-beta" and "1.2.3+7" both become
        // "1.2.3".
        core = core.substr(0, core.find_first_of("-+"));
        std::vector<std::string_view> parts;
        // Splits on every dot and always pushes at least one part, so `parts[0]` exists even when
        // the text is empty.
        for (std::size_t start = 0;;) {
            const std::size_t dot = core.find('.', start);
            parts.push_back(core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
            if (dot == std::string_view::npos)
                break;
            start = dot + 1;
        }
        // Only the first part decides whether the version is usable; a missing or non-numeric
        // minor or patch reads as 0. For "1.2.3-beta" this gives major 1, minor 2 and next 4,
        // while "3" gives 3, 0 and 1.
        if (const auto first = version_number(parts[0])) {
            parsed = true;
            major = *first;
            minor = parts.size() > 1 ? version_number(parts[1]).value_or(0) : 0;
            const std::uint64_t patch = parts.size() > 2 ? version_number(parts[2]).value_or(0) : 0;
            next = patch + 1; // wraps to 0 above the largest value
        }
    }
    // Without a usable version the candidates are 0.1.0 to 0.1.11, then 0.2.0 to 0.2.3, then
    // 1.0.0.
    if (!parsed) {
        major = 0;
        minor = 1;
        next = 0;
    }

    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::string> candidates;
    candidates.reserve(17);
    // The twelve patch candidates are left out when `next + 11` would pass the largest 64-bit
    // value, and only the five minor and major ones remain. For 1.2.3 the patch candidates run
    // from 1.2.4 to 1.2.15.
    if (next <= largest - 12)
        for (std::uint64_t k = 0; k < 12; ++k)
            candidates.push_back(version_text(major, minor, next + k));
    for (std::uint64_t k = 0; k < 4; ++k)
        candidates.push_back(version_text(major, minor + 1, k));
    candidates.push_back(version_text(major + 1, 0, 0));
    return candidates;
}

bool offered_prerelease(const nlohmann::json& answer, std::string_view id, std::string_view version)
{
    return answer.is_object() && text_equals(answer, "id", id) && text_equals(answer, "version", version)
        && is_true(answer, "prerelease") && is_true(answer, "downloadsAllowed") && mac_download(answer) != nullptr;
}

std::optional<nlohmann::json> probe_version(const Client& client, std::string_view access_token, std::string_view id,
                                            std::string_view version, std::chrono::milliseconds timeout)
{
    // The id and version are appended as given. `tenant_url` then checks the whole address against
    // the origin and the product prefix, and a rejected address returns none without any request
    // being made.
    const std::string address = client.origin() + std::string(product_prefix) + std::string(id) + "?includeManifests=true&version="
        + std::string(version);
    if (!customer::tenant_url(client.origin(), address, product_prefix))
        return std::nullopt;

    platform::http::Request request;
    request.url = address;
    request.headers = { "Authorization: Bearer " + std::string(access_token), "Accept: application/json" };
    request.timeout = timeout;
    // Most probes ask for versions that do not exist. The refusal's (small, bounded) body is read
    // too, so that its connection stays open for the next product's probes instead of costing a new
    // TLS handshake; only then is the refusal turned into no answer.
    const auto response = read_limited(client, request, [](const platform::http::ResponseHead&) -> std::expected<Body, HubError> {
        return Body::Read;
    }, probe_answer_limit);
    // Only a 2xx answer is parsed; a failed exchange or any other status returns none.
    if (!response || response->head.status < 200 || response->head.status > 299)
        return std::nullopt;
    // Parses without exceptions, so malformed JSON becomes a discarded value instead of a throw
    // and then returns none.
    nlohmann::json answer = nlohmann::json::parse(response->body, nullptr, false);
    if (answer.is_discarded() || !offered_prerelease(answer, id, version))
        return std::nullopt;
    return answer;
}

void find_prerelease(framework::Runtime& runtime, std::shared_ptr<const Client> client, const std::string& access_token,
                     HubProduct& product, std::chrono::milliseconds timeout)
{
    using Probe = framework::JoinHandle<std::optional<nlohmann::json>>;
    const std::vector<std::string> candidates = prerelease_candidates(product.current_version);

    // Every probe is in flight before the first is waited for. They run on the blocking pool: a probe
    // is a blocking exchange, and the task threads may all be held by commands waiting like this one.
    std::vector<std::optional<Probe>> probes;
    probes.reserve(candidates.size());
    for (const std::string& candidate : candidates) {
        try {
            probes.emplace_back(runtime.spawn_blocking([client, token = access_token, id = product.id, candidate, timeout] {
                return probe_version(*client, token, id, candidate, timeout);
            }));
        } catch (...) {
            probes.emplace_back(std::nullopt); // a probe that could not start answers nothing
        }
    }

    std::optional<nlohmann::json> best;
    for (std::optional<Probe>& probe : probes) {
        if (!probe)
            continue;
        // Joins the probes in candidate order, so every probe is waited for. A join that yields
        // nothing and a probe that found nothing are both skipped.
        auto joined = probe->join();
        if (!joined || !*joined)
            continue;
        // Only a strictly greater version replaces the best one, so among versions that compare
        // equal the earlier candidate is kept.
        if (!best || compare_versions(version_of(**joined), version_of(*best)) > 0)
            best = std::move(**joined);
    }
    // A product with no current version takes any offered prerelease. Otherwise the prerelease
    // must compare above the current version, so an equal version changes nothing.
    if (best && (!product.current_version || compare_versions(version_of(*best), *product.current_version) > 0))
        apply_prerelease(product, *best);
}

void apply_prerelease(HubProduct& product, const nlohmann::json& answer)
{
    const nlohmann::json* download = mac_download(answer);
    // Without a macOS download nothing is changed, not even the version.
    if (!download)
        return;
    const auto version = json_read::string(answer, "version");
    // An empty or missing version clears `current_version` instead of storing empty text.
    product.current_version = version && !version->empty() ? std::optional<std::string>(*version) : std::nullopt;
    product.prerelease = true;
    product.downloads_allowed = true;
    product.installable = true;
    // The size is read from the macOS download entry, not from the product record.
    product.download_size = json_read::unsigned_integer(*download, "size");
    const std::vector<std::string> files = manifest_files(answer);
    const auto specs = downloads::install::moonbase::manifest_bundles(files);
    // When the manifests name no bundles, the product keeps its earlier bundle list instead of
    // having it emptied.
    if (!specs.empty()) {
        product.bundles.clear();
        for (const auto& spec : specs)
            product.bundles.push_back(spec.bundle_name);
    }
}

} // namespace orvane_hub::moonbase_hub
