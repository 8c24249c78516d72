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

    unsigned status = 0;
    std::string text;
    bool too_long = false;
    const platform::http::ResponseHandler handler {
        [&](const platform::http::ResponseHead& head) {
            status = head.status;
            return platform::http::Flow::Continue;
        },
        [&](std::span<const char> chunk) {
            if (text.size() + chunk.size() > identity_answer_limit) {
                too_long = true;
                return platform::http::Flow::Stop;
            }
            text.append(chunk.data(), chunk.size());
            return platform::http::Flow::Continue;
        },
    };
    const auto ending = client->send(request, handler);
    if (!ending && ending.error() == platform::http::Failure::Transport)
        return std::unexpected(HubError::MOONBASE_UNAVAILABLE);
    // A body that could not be read whole (over the limit, cut, timed out) counts as no body; the
    // status still tells the caller what the store decided.
    if (!ending || too_long)
        text.clear();
    // Bytes that are not UTF-8 make the parse fail as well.
    nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded())
        answer = nullptr;
    return IdentityAnswer { static_cast<std::uint16_t>(std::min(status, 65535u)), std::move(answer) };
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
