#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The value of one or more ASCII digits (leading zeros allowed) that fits 64 bits; none for an
// empty text, any other character (a sign, a space) or an overflow.
inline std::optional<std::uint64_t> decimal(std::string_view digits) noexcept
{
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace platform
