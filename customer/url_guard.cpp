#include "customer/url_guard.hpp"

#include <algorithm>

#include "customer/store_endpoint.hpp"

namespace customer {
namespace {

// "#" would cut the address, "%" would let encoded bytes (an encoded "/" or "..") past the segment
// rule, and a backslash is a separator to some parsers. Control bytes go too: line breaks could
// split a request line, and a NUL ends the address where the HTTP layer reads it as a C string, so
// that "..\0tail" (no dot segment here) would go out as "..". All of them are ASCII, so a byte scan
// finds them in UTF-8 text without decoding it.
constexpr std::string_view forbidden = "#%\\";

bool control_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool no_dot_segment(std::string_view text)
{
    for (std::size_t start = 0;;) {
        const std::size_t slash = text.find('/', start);
        const std::string_view segment = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment == "." || segment == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

bool safe_rest(std::string_view rest)
{
    if (rest.find_first_of(forbidden) != std::string_view::npos || std::ranges::any_of(rest, control_byte))
        return false;
    // The HTTP client resolves dot segments of the path before the query ("/a/..?x" goes out as
    // "/?x"), so the path without its query must hold none either.
    return no_dot_segment(rest) && no_dot_segment(rest.substr(0, rest.find('?')));
}

} // namespace

bool same_tenant_path(std::string_view origin, std::string_view text, std::string_view prefix)
{
    std::string_view rest = text;
    if (rest.starts_with(origin))
        rest.remove_prefix(origin.size());
    return rest.starts_with(prefix) && safe_rest(rest);
}

bool tenant_url(std::string_view origin, std::string_view url, std::string_view prefix)
{
    return url.starts_with(origin) && same_tenant_path(origin, url, prefix);
}

bool tenant_url(std::string_view url, std::string_view prefix)
{
    return tenant_url(STORE_ORIGIN, url, prefix);
}

bool same_tenant_path(std::string_view text, std::string_view prefix)
{
    return same_tenant_path(STORE_ORIGIN, text, prefix);
}

} // namespace customer
