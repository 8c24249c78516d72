#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/updater/install.hpp"

namespace framework::updater {

// What went wrong, for the caller to map onto its own error codes; no library text is kept.
enum class UpdaterError {
    Build,     // the settings cannot make an updater (no endpoint, a malformed key, no trust store)
    Network,   // no answer, TLS refused, time-out, a body cut short
    Status,    // the endpoint or the release host answered an unexpected status
    Malformed, // the feed, its version or its signature cannot be read
    Signature, // the release's signature does not hold for the key, the data or the version
    Install,   // unpacking or swapping in the new application folder failed
};

// The self-updater's settings: the application configuration's "updater" object plus what the
// running application knows of itself.
struct Settings {
    std::vector<std::string> endpoints;
    std::string pubkey; // standard base64 of the whole minisign public-key file
    bool require_signed_version { true };
    std::string current_version;
    std::string target;          // the feed's platform key of this build, e.g. "linux-x86_64"
    std::string extra_roots_pem; // trusted in addition to the system's trust store
    std::filesystem::path system_roots_file; // empty: the first bundle of the usual places
    std::filesystem::path app_folder;        // the folder the update replaces; empty: none may be
    std::filesystem::path executable;        // the installed executable, relative to app_folder

    // From the configuration's updater object ({"updater": {...}}) and the application's version.
    static std::expected<Settings, UpdaterError> from_config(std::string_view updater_json, std::string_view version);
};

// This build's platform key in the feed.
std::string_view build_target();

struct Engine;

using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;

// One release that the endpoint offers and that is newer than the running application. It keeps
// the updater it was found with, and so its settings and time-out.
class Update {
public:
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string download_url;
    std::string signature; // base64 of the minisign signature file, as the feed gives it

    // Streams the archive, calling `on_chunk` for every received chunk and `on_finish` when the
    // transfer ends; answers the data only once it verified against the signature.
    std::expected<std::vector<unsigned char>, UpdaterError> download(const ChunkCallback& on_chunk,
                                                                     const std::function<void()>& on_finish) const;
    // Whether the running application lies in a folder that an update may replace whole.
    bool installable() const;
    // Verifies the data again, unpacks it beside the application folder and exchanges the two;
    // the old folder stays beside the new one until the answer is settled (kept once the new
    // application started, swapped back when it could not).
    std::expected<PendingSwap, UpdaterError> install(std::span<const unsigned char> data) const;

private:
    friend class Updater;
    std::shared_ptr<const Engine> m_engine;
};

class Updater {
public:
    static std::expected<Updater, UpdaterError> build(Settings, std::chrono::milliseconds timeout);

    // None when the endpoint offers nothing newer than the running application.
    std::expected<std::optional<Update>, UpdaterError> check() const;

private:
    explicit Updater(std::shared_ptr<const Engine> engine) : m_engine(std::move(engine)) {}
    std::shared_ptr<const Engine> m_engine;
};

} // namespace framework::updater
