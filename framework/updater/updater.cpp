/*
 * Turns the updater configuration into Settings, builds an Engine from it, and runs the check,
 * download and install of a release. Updater::build validates the key, the endpoints and the
 * current version, and creates the HTTP client once; the immutable Engine is shared by the Updater
 * and every Update that check returns. check reads a JSON feed and returns an Update only for a
 * newer version whose signature passes the checks that need no data. download fetches the archive
 * within size limits and verifies it fully, and install verifies the given bytes again before
 * passing them to install_archive.
 */
#include "framework/updater/updater.hpp"

#include <array>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "framework/updater/install.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/semver.hpp"
#include "platform/http.hpp"

namespace framework::updater {

namespace {

using nlohmann::json;

// A feed body beyond 1 MiB is treated as malformed rather than parsed.
constexpr std::size_t feed_limit = 1024 * 1024;
// A release archive larger than this is refused before or while it arrives.
constexpr std::uint64_t archive_limit = std::uint64_t(1) << 30;

// These are tried in order when no roots file is configured; the first that reads as non-empty
// text wins.
constexpr std::array system_bundles = {
    "/etc/ssl/certs/ca-certificates.crt", // Debian, Ubuntu
    "/etc/pki/tls/certs/ca-bundle.crt",   // Fedora, RHEL
    "/etc/ssl/cert.pem",                  // macOS, Alpine
};

// Returns the whole file as bytes, or none when it cannot be opened.
std::optional<std::string> read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string system_roots(const std::filesystem::path& configured)
{
    // A configured file is used alone: if it cannot be read, the result is empty, with no fallback
    // to the system bundles.
    if (!configured.empty())
        return read_text(configured).value_or("");
    for (const char* bundle : system_bundles)
        if (auto text = read_text(bundle); text && !text->empty())
            return *text;
    return {};
}

std::optional<std::string> text_member(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

// Engine is built once by Updater::build and never changed afterwards. key is the parsed
// configured key and is used by check, while download and install parse settings.pubkey again
// through the string form of verify.
struct Engine {
    Settings settings;
    std::chrono::milliseconds timeout;
    platform::http::Client client;
    PublicKey key;

    RequireVersion require_version() const
    {
        return settings.require_signed_version ? RequireVersion::Yes : RequireVersion::No;
    }
};

// Returns the key looked up in the feed's "platforms" object; a build that matches none of the
// first three cases gets "linux-x86_64".
std::string_view build_target()
{
#if defined(__APPLE__) && (defined(__aarch64__) || defined(__arm64__))
    return "darwin-aarch64";
#elif defined(__APPLE__)
    return "darwin-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

std::expected<Settings, UpdaterError> Settings::from_config(std::string_view updater_json, std::string_view version)
{
    // Parsing throws no exceptions: invalid JSON yields a discarded value.
    const json document = json::parse(updater_json, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("updater")
        || !document["updater"].is_object())
        return std::unexpected(UpdaterError::Build);
    const json& updater = document["updater"];
    Settings settings;
    // Non-string endpoints are skipped, and a missing or non-string pubkey becomes empty, which
    // build later refuses.
    if (auto it = updater.find("endpoints"); it != updater.end() && it->is_array())
        for (const json& endpoint : *it)
            if (endpoint.is_string())
                settings.endpoints.push_back(endpoint.get<std::string>());
    settings.pubkey = text_member(updater, "pubkey").value_or("");
    if (auto it = updater.find("requireSignedVersion"); it != updater.end() && it->is_boolean())
        settings.require_signed_version = it->get<bool>();
    settings.current_version = std::string(version);
    settings.target = std::string(build_target());
    return settings;
}

std::expected<Updater, UpdaterError> Updater::build(Settings settings, std::chrono::milliseconds timeout)
{
    // A key that cannot be read refuses every release: nothing unverified is ever offered.
    const auto key = PublicKey::from_base64_file(settings.pubkey);
    if (!key || settings.endpoints.empty() || !SemVer::parse(settings.current_version))
        return std::unexpected(UpdaterError::Build);
    std::string roots = system_roots(settings.system_roots_file);
    if (!settings.extra_roots_pem.empty())
        roots += "\n" + settings.extra_roots_pem;
    // The client's own time-out is capped at 8 seconds (a given 30 s becomes 8 s, while 3 s stays
    // 3 s); each check request still carries the full timeout.
    auto client = platform::http::Client::create({ "orvane-updater/" + settings.current_version,
                                                   std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(8)),
                                                   std::move(roots) });
    if (!client)
        return std::unexpected(UpdaterError::Build);
    // The parsed key is stored so that check can verify comments without parsing it again.
    return Updater(std::make_shared<const Engine>(Engine { std::move(settings), timeout, std::move(*client), *key }));
}

std::expected<std::optional<Update>, UpdaterError> Updater::check() const
{
    const Engine& engine = *m_engine;
    // Endpoints are tried in order; the first that answers decides.
    std::optional<UpdaterError> last_error;
    for (const std::string& endpoint : engine.settings.endpoints) {
        platform::http::Request request;
        request.method = platform::http::Method::Get;
        request.url = endpoint;
        request.headers = { "Accept: application/json" };
        request.timeout = engine.timeout;
        // A transport failure or an unexpected status moves on to the next endpoint; any 200 or
        // 204 ends the search, even when the feed turns out to be malformed.
        const auto [sent, status, body, too_large] = platform::http::send_limited(engine.client, request, feed_limit);
        if (!sent) {
            last_error = UpdaterError::Network;
            continue;
        }
        // An oversized body is not retried at another endpoint.
        if (too_large)
            return std::unexpected(UpdaterError::Malformed);
        // A 204 answer means no update is offered.
        if (status == 204)
            return std::optional<Update> {};
        if (status != 200) {
            last_error = UpdaterError::Status;
            continue;
        }

        const json feed = json::parse(body, nullptr, false);
        if (feed.is_discarded() || !feed.is_object())
            return std::unexpected(UpdaterError::Malformed);
        const auto version_text = text_member(feed, "version");
        const auto platforms = feed.find("platforms");
        if (!version_text || platforms == feed.end() || !platforms->is_object())
            return std::unexpected(UpdaterError::Malformed);
        // A leading "v" is a common way of writing a release's version.
        std::string_view bare = *version_text;
        if (bare.starts_with('v'))
            bare.remove_prefix(1);
        const auto offered = SemVer::parse(bare);
        if (!offered)
            return std::unexpected(UpdaterError::Malformed);
        const auto notes = feed.find("notes");
        if (notes != feed.end() && !notes->is_string() && !notes->is_null())
            return std::unexpected(UpdaterError::Malformed);
        // No entry for this build means there is no update for it, not that there is an error.
        const auto entry = platforms->find(engine.settings.target);
        if (entry == platforms->end())
            return std::optional<Update> {};
        if (!entry->is_object())
            return std::unexpected(UpdaterError::Malformed);
        const auto url = text_member(*entry, "url");
        const auto signature = text_member(*entry, "signature");
        // The entry is checked before the versions are compared, so a malformed entry is reported
        // even when the release is not newer.
        if (!url || !url->starts_with("https://") || !signature)
            return std::unexpected(UpdaterError::Malformed);
        // The current version always parses here, since build refused any that did not.
        if (!(*offered > *SemVer::parse(engine.settings.current_version)))
            return std::optional<Update> {};

        // What can be checked without the data is checked now, so a release signed with another
        // key or for another version is never offered.
        const auto parsed = Signature::from_base64_file(*signature);
        if (!parsed)
            return std::unexpected(UpdaterError::Malformed);
        // The check uses the version without its "v": for the feed version "v1.4.0", the trusted
        // comment must hold "version:1.4.0".
        if (!verify_comment(*parsed, engine.key, engine.require_version(), bare))
            return std::unexpected(UpdaterError::Signature);

        Update update;
        update.version = std::string(bare);
        if (notes != feed.end() && notes->is_string())
            update.notes = notes->get<std::string>();
        update.pub_date = text_member(feed, "pub_date");
        update.download_url = *url;
        update.signature = *signature;
        update.m_engine = m_engine;
        return std::optional<Update>(std::move(update));
    }
    // Every endpoint that did not decide set last_error, and build refuses an empty list, so the
    // fallback only guards.
    return std::unexpected(last_error.value_or(UpdaterError::Network));
}

std::expected<std::vector<unsigned char>, UpdaterError> Update::download(const ChunkCallback& on_chunk,
                                                                         const std::function<void()>& on_finish) const
{
    const Engine& engine = *m_engine;
    std::vector<unsigned char> data;
    unsigned status = 0;
    std::optional<std::uint64_t> total;
    bool refused = false;
    const platform::http::ResponseHandler handler {
        [&](const platform::http::ResponseHead& head) {
            status = head.status;
            total = head.content_length;
            // A non-200 answer or a stated length above 1 GiB is refused before any body arrives;
            // a stated length also reserves the buffer.
            if (status != 200 || (total && *total > archive_limit)) {
                refused = true;
                return platform::http::Flow::Stop;
            }
            if (total)
                data.reserve(static_cast<std::size_t>(*total));
            return platform::http::Flow::Continue;
        },
        [&](std::span<const char> chunk) {
            // The transfer stops once the body would pass 1 GiB, or the stated length when there
            // is one, so a server cannot send more than it announced.
            if (data.size() + chunk.size() > archive_limit || (total && data.size() + chunk.size() > *total)) {
                refused = true;
                return platform::http::Flow::Stop;
            }
            data.insert(data.end(), chunk.begin(), chunk.end());
            // Each chunk's size is reported with the stated total, which is absent when the server
            // gave no length.
            if (on_chunk)
                on_chunk(chunk.size(), total);
            return platform::http::Flow::Continue;
        },
    };
    // The time-out bounds connecting and every stall of the transfer, not the whole of it: a large
    // archive on a slow line may take longer than a check.
    platform::http::Request request { platform::http::Method::Get, download_url, { "Accept: application/octet-stream" }, {}, {} };
    // The value is whole seconds, at least one: a 500 ms time-out truncates to 0 s and is raised
    // to 1 s.
    request.stall_timeout = std::max(std::chrono::duration_cast<std::chrono::seconds>(engine.timeout), std::chrono::seconds(1));
    const auto sent = engine.client.send(request, handler);
    // on_finish is called however the transfer ended.
    if (on_finish)
        on_finish();
    if (!sent)
        return std::unexpected(UpdaterError::Network);
    // Refusals for size or status report Status; a body shorter than its stated length reports
    // Network, as a cut transfer.
    if (refused || status != 200)
        return std::unexpected(UpdaterError::Status);
    if (total && data.size() != *total)
        return std::unexpected(UpdaterError::Network);
    // This is the full check: prehashed algorithm, key id, trusted comment and the digest of the
    // data.
    if (!verify(data, signature, engine.settings.pubkey, engine.require_version(), version))
        return std::unexpected(UpdaterError::Signature);
    return data;
}

bool Update::installable() const
{
    return !m_engine->settings.app_folder.empty() && !m_engine->settings.executable.empty();
}

std::expected<PendingSwap, UpdaterError> Update::install(std::span<const unsigned char> data) const
{
    const Engine& engine = *m_engine;
    // The bytes are verified again because they come from the caller and need not be the ones
    // download returned.
    if (!verify(data, signature, engine.settings.pubkey, engine.require_version(), version))
        return std::unexpected(UpdaterError::Signature);
    if (!installable())
        return std::unexpected(UpdaterError::Install);
    // The install uses the default unpack limits and no step hook, and every failure collapses to
    // Install; the caller must keep or swap back the returned swap, since dropping it unsettled
    // restores the old folder.
    auto swapped = install_archive(data, engine.settings.app_folder, engine.settings.executable);
    if (!swapped)
        return std::unexpected(UpdaterError::Install);
    return std::move(*swapped);
}

} // namespace framework::updater
