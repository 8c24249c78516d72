/*
 * Checks one name's length, rejects the two dot names, then tests it byte by byte against a fixed
 * ASCII set.
 */
#include "app/src/downloads/safe_component.hpp"

namespace orvane_hub::downloads {

namespace {

constexpr std::size_t max_component_bytes = 128;

constexpr bool allowed_byte(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '
        || c == '-' || c == '.' || c == '_';
}

} // namespace

bool safe_component(std::string_view name) noexcept
{
    if (name.empty() || name.size() > max_component_bytes)
        return false;
    if (name == "." || name == "..")
        return false;
    for (const char c : name)
        if (!allowed_byte(c))
            return false;
    // For example, "Drums 2.0" passes, while "Drums." and "Drums " fail only on this last test.
    return name.back() != '.' && name.back() != ' ';
}

} // namespace orvane_hub::downloads
