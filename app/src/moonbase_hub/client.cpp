/*
 * Builds the per-command HTTP client and layers three request helpers on it. read_limited sends
 * one request through a ResponseHandler whose head callback stores the head and asks a HeadRule
 * whether to read, skip or refuse, and whose chunk callback appends body bytes until the limit
 * would be passed. customer_request supplies a HeadRule that maps the statuses the caller does not
 * take to hub errors and calls forget after a 401. customer_get builds a bearer-token GET under
 * /api/customer/ on top of it and parses the answer as JSON.
 */
#include "app/src/moonbase_hub/client.hpp"

#include "customer/url_guard.hpp"

namespace orvane_hub::moonbase_hub {

std::expected<Client, HubError> client(const MoonbaseContext& context)
{
    auto http = platform::http::Client::create(
        { "OrvaneHub/0.2.5", context.endpoint.connect_timeout, context.endpoint.roots() });
    if (!http)
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    return Client(std::move(*http), context.endpoint.origin, context.customer_api_timeout);
}

std::expected<Response, HubError> read_limited(const Client& client, const platform::http::Request& request, const HeadRule& rule,
                                               std::size_t limit)
{
    Response response;
    // The callbacks record why they stopped, so the checks after send can report that cause
    // instead of only send's result.
    std::optional<HubError> refused;
    bool over_limit = false;
    const platform::http::ResponseHandler handler {
        [&](const platform::http::ResponseHead& head) {
            response.head = head;
            const auto verdict = rule(head);
            if (!verdict)
                refused = verdict.error();
            // Both Body::Skip and a refusal answer Flow::Stop; only a refusal sets refused.
            return verdict && *verdict == Body::Read ? platform::http::Flow::Continue : platform::http::Flow::Stop;
        },
        [&](std::span<const char> chunk) {
            // The answer is dropped at the first chunk that would pass the limit.
            if (response.body.size() + chunk.size() > limit) {
                // Example: with limit 4194304 and 4194000 bytes held, a 500-byte chunk sets
                // over_limit and none of it is appended; a body of exactly the limit passes
                // because the test is strictly greater than.
                over_limit = true;
                return platform::http::Flow::Stop;
            }
            response.body.append(chunk.data(), chunk.size());
            return platform::http::Flow::Continue;
        },
    };
    const auto ending = client.http().send(request, handler);
    // A refusal is checked first, then the limit, then send's result, so a stop chosen by either
    // callback is reported as its own error rather than as MOONBASE_UNAVAILABLE.
    if (refused)
        return std::unexpected(*refused);
    if (over_limit)
        return std::unexpected(HubError::MOONBASE_INVALID);
    if (!ending)
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    return response;
}

std::expected<Response, HubError> customer_request(const Client& client, const std::function<void()>& forget,
                                                   const platform::http::Request& request, const Accept& accept, std::size_t limit)
{
    bool signed_out = false;
    // accept is asked first, so a caller may take a status such as 404 itself before the fixed
    // mapping below applies.
    auto response = read_limited(client, request, [&](const platform::http::ResponseHead& head) -> std::expected<Body, HubError> {
        if (const auto taken = accept(head))
            return *taken;
        if (head.status == 403 || head.status == 404)
            return std::unexpected(HubError::MOONBASE_NOT_OWNED);
        if (head.status == 401) {
            // Only a flag is set here; forget runs after read_limited has returned, not inside the
            // response callback.
            signed_out = true;
            return std::unexpected(HubError::MOONBASE_SIGNED_OUT);
        }
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    }, limit);
    if (signed_out) {
        // The store no longer accepts this session: delete it before anyone hears of the refusal,
        // so that the next command finds no session instead of the refused one.
        forget();
        return std::unexpected(HubError::MOONBASE_SIGNED_OUT);
    }
    return response;
}

std::expected<nlohmann::json, HubError> customer_get(const Client& client, const std::function<void()>& forget, std::string_view access_token,
                                                     std::string_view path)
{
    const std::string address = client.origin() + std::string(path);
    // When customer::tenant_url rejects the joined address, the answer is MOONBASE_INVALID and no
    // request is sent.
    if (!customer::tenant_url(client.origin(), address, "/api/customer/"))
        return std::unexpected(HubError::MOONBASE_INVALID);

    platform::http::Request request;
    request.url = address;
    request.headers = { "Authorization: Bearer " + std::string(access_token), "Accept: application/json" };
    request.timeout = client.customer_api_timeout();

    // Only 2xx bodies are read, and at most customer_api_limit (4 MiB) of each.
    const auto response = customer_request(client, forget, request, [](const platform::http::ResponseHead& head) -> std::optional<Body> {
        if (head.status >= 200 && head.status <= 299)
            return Body::Read;
        return std::nullopt;
    }, customer_api_limit);
    if (!response)
        return std::unexpected(response.error());
    // With exceptions turned off, malformed JSON gives a discarded value instead of a throw, and
    // that becomes MOONBASE_INVALID.
    nlohmann::json document = nlohmann::json::parse(response->body, nullptr, false);
    if (document.is_discarded())
        return std::unexpected(HubError::MOONBASE_INVALID);
    return document;
}

} // namespace orvane_hub::moonbase_hub
