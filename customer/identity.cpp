#include "customer/identity.hpp"

#include <algorithm>

#include "platform/http.hpp"
#include "platform/json_read.hpp"

namespace customer {

std::expected<IdentityAnswer, HubError> identity_post(const StoreEndpoint& endpoint, std::string_view path, std::string_view body)
{
    // A new client per call: nothing (cookies, connections) is kept between identity requests.
    auto client = platform::http::Client::create({ "OrvaneHub/0.1.0", endpoint.connect_timeout, endpoint.roots() });
    if (!client)
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);

    platform::http::Request request;
    request.method = platform::http::Method::Post;
    request.url = endpoint.origin + std::string(path);
    request.headers = { "Accept: application/json", "Content-Type: text/plain" };
    request.body = std::string(body);
    request.timeout = endpoint.identity_timeout;

    auto response = platform::http::send_limited(*client, request, identity_answer_limit);
    if (!response.ending && response.ending.error() == platform::http::Failure::Transport)
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    // A body that could not be read whole (over the limit, cut, timed out) counts as no body; the
    // status still tells the caller what the store decided.
    if (!response.ending || response.over_limit)
        response.body.clear();
    // Bytes that are not UTF-8 make the parse fail as well.
    nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
    if (answer.is_discarded())
        answer = nullptr;
    return IdentityAnswer { static_cast<std::uint16_t>(std::min(response.status, 65535u)), std::move(answer) };
}

std::string query_value(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

HubError sign_in_error(unsigned status, const nlohmann::json& answer)
{
    // "detail" wins whenever it is present, even when it is not text; "title" is only a fallback
    // for an answer without "detail".
    std::string problem;
    const nlohmann::json* taken = platform::json_read::member(answer, "detail");
    if (taken == nullptr)
        taken = platform::json_read::member(answer, "title");
    if (taken != nullptr && taken->is_string()) {
        problem = taken->get<std::string>();
        std::ranges::transform(problem, problem.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    }
    switch (status) {
    case 400:
    case 401:
        return HubError::MOONBASE_CREDENTIALS;
    case 403:
        if (problem.find("confirm") != std::string::npos)
            return HubError::MOONBASE_EMAIL_UNCONFIRMED;
        if (problem.find("lock") != std::string::npos)
            return HubError::MOONBASE_LOCKED;
        return HubError::MOONBASE_CREDENTIALS;
    case 404:
        return HubError::MOONBASE_NO_ACCOUNT;
    case 429:
        return HubError::MOONBASE_RATE_LIMITED;
    default:
        return HubError::MOONBASE_UNAVAILABLE;
    }
}

} // namespace customer
