#include "customer/customer_account.hpp"

#include <array>
#include <cstdint>

namespace customer {
namespace {

// The characters with the Unicode White_Space property.
bool unicode_space(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 character that `bytes` starts with; answers it and its length, or length 0 when
// the bytes are not a well-formed character.
std::pair<char32_t, std::size_t> decode_first(std::string_view bytes) noexcept
{
    if (bytes.empty())
        return { 0, 0 };
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return { lead, 1 };
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return { 0, 0 };
    }
    if (bytes.size() < length)
        return { 0, 0 };
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return { 0, 0 };
        value = (value << 6) | (next & 0x3F);
    }
    return { value, length };
}

} // namespace

std::string_view trim_unicode_space(std::string_view text)
{
    while (!text.empty()) {
        const auto [c, length] = decode_first(text);
        if (length == 0 || !unicode_space(c))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto [c, length] = decode_first(text.substr(start));
        if (length != text.size() - start || !unicode_space(c))
            break;
        text.remove_suffix(length);
    }
    return text;
}

bool acceptable_email(std::string_view trimmed_email)
{
    return !trimmed_email.empty() && trimmed_email.size() <= 320 && trimmed_email.find('@') != std::string_view::npos;
}

bool acceptable_password(std::string_view password)
{
    return !password.empty() && password.size() <= 1024;
}

} // namespace customer
