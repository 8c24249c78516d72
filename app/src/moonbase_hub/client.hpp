#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/src/moonbase_hub/context.hpp"
#include "customer/customer_account.hpp"
#include "platform/http.hpp"
#include "platform/hub_error.hpp"

namespace orvane_hub::moonbase_hub {

// The client through which the hub talks to the store's customer API and downloads packages. It
// follows no redirect, speaks HTTPS only, connects within the endpoint's connect time-out, sends the
// user agent "OrvaneHub/0.2.5" and trusts only the compiled-in public roots (or the roots a test
// gives). It holds no session; one is built per command invocation and may be shared by the
// concurrent requests of that invocation.
class Client {
public:
    const std::string& origin() const noexcept { return m_origin; }
    std::chrono::milliseconds customer_api_timeout() const noexcept { return m_customer_api_timeout; }
    const platform::http::Client& http() const noexcept { return m_http; }

private:
    friend std::expected<Client, HubError> client(const MoonbaseContext&);
    Client(platform::http::Client http, std::string origin, std::chrono::milliseconds timeout)
        : m_http(std::move(http)), m_origin(std::move(origin)), m_customer_api_timeout(timeout)
    {
    }
    platform::http::Client m_http;
    std::string m_origin;
    std::chrono::milliseconds m_customer_api_timeout;
};

// Fails with "MOONBASE_UNAVAILABLE" when the client cannot be built.
std::expected<Client, HubError> client(const MoonbaseContext&);

inline constexpr std::size_t customer_api_limit = 4 * 1024 * 1024;

// A received answer: its head, and its body when the caller asked for it.
struct Response {
    platform::http::ResponseHead head;
    std::string body;
};

enum class Body { Read, Skip };

// Judges an answer's head before any of its body is read: read the body, skip it, or fail with an
// error (then nothing more is read).
using HeadRule = std::function<std::expected<Body, HubError>(const platform::http::ResponseHead&)>;

// Sends `request` and reads the answer's body of at most `limit` bytes, chunk by chunk as it
// arrives; a body of exactly `limit` bytes is accepted. No stated length is consulted: the limit
// holds for the bytes received. Transport failures and body read failures answer
// "MOONBASE_UNAVAILABLE", a body over the limit "MOONBASE_INVALID".
std::expected<Response, HubError> read_limited(const Client&, const platform::http::Request&, const HeadRule&, std::size_t limit);

// Which answers of a customer API request the caller takes, and how; none for a status it does not
// take, which is then refused the customer API's way.
using Accept = std::function<std::optional<Body>(const platform::http::ResponseHead&)>;

// Sends a customer API request and reads its answer as `accept` says. Statuses it does not take: a
// 401 first calls `forget` (the stored session is deleted) and then answers "MOONBASE_SIGNED_OUT";
// 403 and 404 answer "MOONBASE_NOT_OWNED"; every other "MOONBASE_UNAVAILABLE".
std::expected<Response, HubError> customer_request(const Client&, const std::function<void()>& forget,
                                                   const platform::http::Request&, const Accept& accept, std::size_t limit);

// Fetches one JSON document of the customer API (`path` begins with "/api/customer/") with the
// customer's access token. A 401 first calls `forget` (the stored session is deleted while it still
// holds the refused token) and then answers "MOONBASE_SIGNED_OUT"; 403 and 404 answer
// "MOONBASE_NOT_OWNED"; every other status outside 200 to 299 "MOONBASE_UNAVAILABLE". An address
// that fails the URL guard is never sent.
std::expected<nlohmann::json, HubError> customer_get(const Client&, const std::function<void()>& forget, std::string_view access_token,
                                                     std::string_view path);

template <customer::SecretStore Store>
std::expected<nlohmann::json, HubError> customer_get(const Client& client, customer::CustomerAccount<Store>& account,
                                                     std::string_view access_token, std::string_view path)
{
    return customer_get(client, [&account, access_token] { account.forget(access_token); }, access_token, path);
}

} // namespace orvane_hub::moonbase_hub
