/*
 * Fetches a product's package from the store in two steps. download_location asks the inventory
 * endpoint for the package address without following a redirect, taking it from a redirect's
 * Location header or from the JSON answer's "location" or "url" field, and it must pass the https
 * check. download_package streams that address into a new file, checking cancellation, the size
 * cap and the write at every chunk and sending throttled progress events. The response callbacks
 * record why they stopped in a local value, so that reason wins over the transport's own result.
 */
#include "app/src/moonbase_hub/package_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "app/src/moonbase_hub/store_values.hpp"
#include "customer/url_guard.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

// The link answer is read up to 64 KiB.
constexpr std::size_t link_answer_limit = 64 * 1024;
// One package transfer may take up to 30 minutes.
constexpr std::chrono::seconds package_timeout { 1800 };
// Progress events go out at most once per 150 ms.
constexpr std::chrono::milliseconds progress_interval { 150 };

// A header value is taken only as plain visible ASCII, blanks and tabs: nothing that could be read
// as another header, another line or another encoding of the address.
bool plain_header_value(std::string_view value)
{
    // Tab is the only control byte allowed; CR, LF, DEL and any byte above 0x7E refuse the value.
    for (const unsigned char byte : value)
        if (byte != 0x09 && (byte < 0x20 || byte > 0x7E))
            return false;
    return true;
}

void emit_progress(const framework::AppHandle& app, const Progress& progress)
{
    // The front end only shows progress; a failed delivery must not end the install.
    try {
        // Any exception from delivery is swallowed.
        app.emit(progress_event, progress.to_json());
    } catch (...) {
    }
}

} // namespace

// An unknown total is written as null so the key is always present.
nlohmann::ordered_json Progress::to_json() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["product_id"] = product_id;
    object["phase"] = phase;
    object["downloaded_bytes"] = downloaded_bytes;
    if (total_bytes)
        object["total_bytes"] = *total_bytes;
    else
        object["total_bytes"] = nullptr;
    return object;
}

// "/a" becomes "/a?redirect=false" and "/a?x=1" becomes "/a?x=1&redirect=false".
std::string link_request_address(std::string_view path)
{
    std::string address(path);
    address += path.find('?') == std::string_view::npos ? '?' : '&';
    address += "redirect=false";
    return address;
}

std::expected<std::string, HubError> download_location(const Client& client, const std::function<void()>& forget,
                                                       std::string_view access_token, std::string_view path)
{
    const std::string address = link_request_address(path);
    // An address that fails the tenant check against the origin and inventory prefix is refused
    // before any request is made.
    if (!customer::tenant_url(client.origin(), address, "/api/customer/inventory/products/"))
        return std::unexpected(HubError::MOONBASE_INVALID);

    platform::http::Request request;
    request.url = address;
    request.headers = { "Authorization: Bearer " + std::string(access_token), "Accept: application/json" };
    request.timeout = client.customer_api_timeout();

    std::optional<std::string> candidate;
    bool redirected = false;
    // A 3xx answer marks a redirect and skips its body, 2xx reads the body, and any other status
    // gives no body choice.
    const auto response = customer_request(client, forget, request, [&](const platform::http::ResponseHead& head) -> std::optional<Body> {
        if (head.status >= 300 && head.status <= 399) {
            redirected = true;
            // A missing or non-plain Location leaves no candidate, which ends as
            // "MOONBASE_INVALID" at the https check.
            if (const auto location = head.header("location"); location && plain_header_value(*location))
                candidate = std::string(*location);
            return Body::Skip;
        }
        if (head.status >= 200 && head.status <= 299)
            return Body::Read;
        return std::nullopt;
    }, link_answer_limit);
    if (!response)
        return std::unexpected(response.error());
    // The body is parsed only when no redirect came, without throwing; malformed JSON is
    // "MOONBASE_INVALID".
    if (!redirected) {
        const nlohmann::json document = nlohmann::json::parse(response->body, nullptr, false);
        if (document.is_discarded())
            return std::unexpected(HubError::MOONBASE_INVALID);
        // "location" is preferred; "url" is read only when it is absent.
        candidate = optional(document, "location");
        if (!candidate)
            candidate = optional(document, "url");
    }
    auto link = https(std::move(candidate));
    if (!link)
        return std::unexpected(HubError::MOONBASE_INVALID);
    return std::move(*link);
}

std::expected<std::uint64_t, HubError> download_package(const framework::AppHandle& app, const Client& client,
                                                       const std::string& link, const std::filesystem::path& package,
                                                       const std::string& product_id,
                                                       std::optional<std::uint64_t> stated_size, const Cancelled& cancelled,
                                                       const MonotonicClock& now)
{
    // The cap is the stated size when known, so a larger body fails early; otherwise the general
    // package limit.
    const std::uint64_t cap = stated_size.value_or(max_package_size);

    platform::http::Request request;
    request.url = link;
    request.timeout = package_timeout;

    std::optional<HubError> failure;
    std::optional<std::uint64_t> total;
    platform::UniqueFd file;
    std::uint64_t downloaded = 0;
    auto last_event = now();

    const platform::http::ResponseHandler handler {
        [&](const platform::http::ResponseHead& head) {
            if (head.status < 200 || head.status > 299) {
                failure = HubError::MOONBASE_UNAVAILABLE;
                return platform::http::Flow::Stop;
            }
            // The total shown is the stated size, else the Content-Length header, else none.
            total = stated_size ? stated_size : head.content_length;
            const char* name = platform::files::c_path(package);
            if (name != nullptr)
                file.reset(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!file) {
                failure = HubError::INSTALL_STORAGE;
                return platform::http::Flow::Stop;
            }
            // The clock restarts at the head, so the first event waits a full interval after the
            // file opens.
            last_event = now();
            return platform::http::Flow::Continue;
        },
        [&](std::span<const char> chunk) {
            // Cancellation is checked before the chunk counts, so a cancelled chunk is never
            // written.
            if (cancelled()) {
                failure = HubError::DOWNLOAD_CANCELLED;
                return platform::http::Flow::Stop;
            }
            // The cap is checked before writing: with a cap of 1000 and chunks of 600, the second
            // stops the transfer with 600 bytes in the file.
            downloaded += chunk.size();
            if (downloaded > cap) {
                failure = HubError::MOONBASE_INVALID;
                return platform::http::Flow::Stop;
            }
            if (!platform::files::write_all(file.get(), std::as_bytes(chunk))) {
                failure = HubError::INSTALL_STORAGE;
                return platform::http::Flow::Stop;
            }
            // Only more than 150 ms since the last event sends a new one.
            if (const auto instant = now(); instant - last_event > progress_interval) {
                last_event = instant;
                emit_progress(app, { product_id, "downloading", downloaded, total });
            }
            return platform::http::Flow::Continue;
        },
    };
    const auto ending = client.http().send(request, handler);
    // A reason recorded by a callback wins over the transport's result.
    if (failure)
        return std::unexpected(*failure);
    // A transport failure, or an ending with no file opened, reads as the store being unavailable.
    if (!ending || !file)
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);

    // The data is flushed to storage before close, and a close error also fails the download.
    if (!platform::files::full_flush(file.get()))
        return std::unexpected(HubError::INSTALL_STORAGE);
    // release hands the descriptor to close, so UniqueFd does not close it a second time.
    if (::close(file.release()) != 0)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // An empty body, or one shorter or longer than the stated size, is refused after the file is
    // complete.
    if (downloaded == 0 || (stated_size && downloaded != *stated_size))
        return std::unexpected(HubError::MOONBASE_INVALID);

    // The final event always goes out unthrottled, with the total set to the bytes received.
    emit_progress(app, { product_id, "installing", downloaded, downloaded });
    return downloaded;
}

} // namespace orvane_hub::moonbase_hub
