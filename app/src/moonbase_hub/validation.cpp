/*
 * Checks product ids and versions byte by byte, so an id with upper case, dots, slashes or spaces
 * is refused. A version with anything other than digits, "+" and dots is refused too.
 */
#include "app/src/moonbase_hub/validation.hpp"

#include <cstdint>

namespace orvane_hub::moonbase_hub {

namespace {

bool lower_letter_or_digit(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// A lone "+" is empty once the prefix is removed, so it fails; "+07" passes with the value 7.
bool version_part(std::string_view part) noexcept
{
    if (!part.empty() && part.front() == '+')
        part.remove_prefix(1);
    if (part.empty())
        return false;
    std::uint64_t value = 0;
    for (char c : part) {
        if (!digit(c))
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Leading zeros are allowed, so the length alone does not bound the value; at most 32
        // bytes keep this far from overflowing 64 bits.
        if (value > 4294967295u)
            return false;
    }
    return true;
}

} // namespace

bool valid_product_id(std::string_view id) noexcept
{
    // Only a leading "-" is refused; a trailing one is allowed.
    if (id.empty() || id.size() > 64 || id.front() == '-')
        return false;
    for (char c : id)
        if (!lower_letter_or_digit(c) && c != '-')
            return false;
    return true;
}

bool valid_version(std::string_view version) noexcept
{
    if (version.size() > 32)
        return false;
    int parts = 0;
    while (true) {
        const auto dot = version.find('.');
        if (!version_part(version.substr(0, dot)))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    return parts == 3;
}

} // namespace orvane_hub::moonbase_hub
