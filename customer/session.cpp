/*
 * Turns an accepted sign-in or refresh answer, or the stored text, into a `Session`, and turns a
 * `Session` back into stored text. `from_identity` checks each token with `header_token`. It takes
 * the expiry from the access token through `expiry_claim` and `decode_base64`. `to_json` and
 * `from_json` make the stored round trip, and `fresh` decides from `expires` whether the access
 * token still has enough time left. Nothing is shared between calls: `unix_now` supplies the
 * default clock.
 */
#include "customer/session.hpp"

#include <chrono>

#include "platform/json_read.hpp"

namespace customer {
namespace {

namespace read = platform::json_read;

// Gives none both when `read::string` gives none and when the text is empty, so a required key
// cannot be met by "".
std::optional<std::string> non_empty(const nlohmann::json& object, std::string_view key)
{
    const auto text = read::string(object, key);
    if (!text || text->empty())
        return std::nullopt;
    return std::string(*text);
}

// A token goes into the "Authorization" header as it stands: a byte outside visible ASCII (a space,
// a line break, a control or non-ASCII byte) could end the header or inject another one.
std::optional<std::string> header_token(const nlohmann::json& object, std::string_view key)
{
    auto text = non_empty(object, key);
    if (!text)
        return std::nullopt;
    for (const char c : *text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only 0x21 to 0x7E pass: "ab c" is refused at the space (0x20), and "abc" passes whole.
        if (byte < 0x21 || byte > 0x7E)
            return std::nullopt;
    }
    return text;
}

// Both alphabets map to one table: '+' and '-' are both 62, '/' and '_' both 63, and '=' or any
// other byte gives -1.
int base64_value(char c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

// Holds 6 bits per character and takes out a byte once 8 are pending. "TWE" gives T=19 and W=22,
// so 1238 with 12 bits, which yields byte 77 ('M') and leaves 4. E=4 then makes 10 bits, which
// yields 97 ('a') and leaves 2, so the result is "Ma". Only the low pending bits are ever read, so
// bits shifted out of the 32-bit word do not matter.
std::optional<std::string> decode_base64(std::string_view text)
{
    std::string bytes;
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (const char c : text) {
        const int value = base64_value(c);
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes += static_cast<char>((bits >> bit_count) & 0xFF);
        }
    }
    // Bits left over that do not fill a byte are dropped.
    return bytes;
}

} // namespace

std::uint64_t unix_now() noexcept
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::optional<std::uint64_t> expiry_claim(std::string_view access_token)
{
    const std::size_t first = access_token.find('.');
    if (first == std::string_view::npos)
        return std::nullopt;
    // The claim runs from after the first dot up to the next dot, or to the end of the token when
    // there is no second dot: "h.p.s" gives "p", and "h.p" also gives "p".
    std::string_view claim = access_token.substr(first + 1);
    claim = claim.substr(0, claim.find('.'));
    // Padding must go, because `base64_value` refuses '=' and would fail the whole decode.
    while (claim.ends_with('='))
        claim.remove_suffix(1);
    const auto bytes = decode_base64(claim);
    if (!bytes)
        return std::nullopt;
    // The `false` argument turns a parse error into a discarded value instead of an exception.
    const nlohmann::json document = nlohmann::json::parse(*bytes, nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return read::unsigned_integer(document, "exp");
}

std::optional<Session> Session::from_identity(const nlohmann::json& answer, std::uint64_t now)
{
    auto access = header_token(answer, "accessToken");
    if (!access)
        return std::nullopt;
    // The expiry is settled before the other keys are checked. Without a readable claim and with
    // now 1000, the expiry is 1600.
    const std::uint64_t expires = expiry_claim(*access).value_or(now + 600);
    auto id = non_empty(answer, "id");
    auto email = non_empty(answer, "email");
    auto refresh = header_token(answer, "refreshToken");
    // Only "name" may be missing. Each of the other four keys is required.
    if (!id || !email || !refresh)
        return std::nullopt;
    return Session {
        Customer { std::move(*id), std::string(read::string(answer, "name").value_or("")), std::move(*email) },
        std::move(*access),
        std::move(*refresh),
        expires,
    };
}

bool Session::fresh(std::uint64_t now) const noexcept
{
    // The first test keeps `now + 300` from wrapping. With expires 2000, now 1699 is fresh (1999 <
    // 2000) and now 1700 is not. Any now above UINT64_MAX - 300 is never fresh.
    return now <= UINT64_MAX - 300 && now + 300 < expires;
}

std::string Session::to_json() const
{
    // nlohmann::json keeps object keys sorted by their bytes, which is the stored key order.
    const nlohmann::json document = {
        { "access", access },
        { "email", customer.email },
        { "expires", expires },
        { "id", customer.id },
        { "name", customer.name },
        { "refresh", refresh },
        { "v", 1 },
    };
    // Writing cannot fail: bytes that are not UTF-8 (never produced by a parsed answer) are replaced.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Session> Session::from_json(std::string_view text)
{
    // The "v" key is not read here. A text that is not JSON gives none instead of throwing.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    const auto id = read::string(document, "id");
    const auto email = read::string(document, "email");
    // Stored tokens pass the same visible-ASCII check as fresh ones, so a stored token holding a
    // space is refused.
    auto access = header_token(document, "access");
    auto refresh = header_token(document, "refresh");
    if (!id || !email || !access || !refresh)
        return std::nullopt;
    return Session {
        Customer { std::string(*id), std::string(read::string(document, "name").value_or("")), std::string(*email) },
        std::move(*access),
        std::move(*refresh),
        // Missing or unreadable: 0, which is stale, so the next token request refreshes.
        read::unsigned_integer(document, "expires").value_or(0),
    };
}

} // namespace customer
