#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/src/moonbase_hub/client.hpp"
#include "customer/customer_account.hpp"
#include "framework/core/app_handle.hpp"
#include "platform/hub_error.hpp"

// The two network steps of a product install: asking the store for the package's address, and
// streaming the package from there into a file with a size cap, a cancel test at every chunk and
// throttled progress events.
namespace orvane_hub::moonbase_hub {

// The largest package the hub downloads, and the largest size a product record may state.
inline constexpr std::uint64_t max_package_size = 1024ull * 1024 * 1024;

// The payload of "hub:moonbase-progress".
struct Progress {
    std::string product_id;
    std::string phase; // "downloading" while data arrives, "installing" once when it is complete
    std::uint64_t downloaded_bytes { 0 };
    std::optional<std::uint64_t> total_bytes;

    // {"product_id", "phase", "downloaded_bytes", "total_bytes"}, in that order; null for no total.
    nlohmann::ordered_json to_json() const;
};

inline constexpr const char* progress_event = "hub:moonbase-progress";

// The package's HTTPS address for a download entry's `path` (an absolute address on the store
// origin, already guarded by the caller): asked with "redirect=false" and the customer's token,
// taken from a 3xx answer's "location" header or a 2xx JSON answer's "location" or "url". A 401
// calls `forget` (the stored session is deleted) before "MOONBASE_SIGNED_OUT" is answered.
std::expected<std::string, HubError> download_location(const Client&, const std::function<void()>& forget,
                                                       std::string_view access_token, std::string_view path);

template <customer::SecretStore Store>
std::expected<std::string, HubError> download_location(const Client& client, customer::CustomerAccount<Store>& account,
                                                       std::string_view access_token, std::string_view path)
{
    return download_location(client, [&account, access_token] { account.forget(access_token); }, access_token, path);
}

// The address the link request goes to: `path` with "redirect=false" added after "&" when it
// already has a query, else after "?".
std::string link_request_address(std::string_view path);

using Cancelled = std::function<bool()>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Streams the package at `link` (no token is sent) into a new file at `package`, at most
// `stated_size` bytes or 1 GiB when none is stated, and exactly `stated_size` when it is. Tests
// `cancelled` before anything of a chunk is counted or written. Sends a "downloading" event at most
// once in 150 ms of `now` and one "installing" event on success. Answers the bytes written, always
// more than 0; the file is then complete, flushed to disk and closed. On failure the file may be
// left partly written: its folder is the caller's to remove.
std::expected<std::uint64_t, HubError> download_package(const framework::AppHandle& app, const Client& client,
                                                       const std::string& link, const std::filesystem::path& package,
                                                       const std::string& product_id,
                                                       std::optional<std::uint64_t> stated_size, const Cancelled& cancelled,
                                                       const MonotonicClock& now = std::chrono::steady_clock::now);

} // namespace orvane_hub::moonbase_hub
