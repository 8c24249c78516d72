/*
 * Reads strings from store JSON without ever throwing. Each reader uses one lookup that treats a
 * non-object, a missing key or a non-string value as absent, and `https` filters addresses by
 * prefix and by length.
 */
#include "app/src/moonbase_hub/store_values.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

// The returned pointer refers into `value` and is valid only while that JSON lives unchanged.
const std::string* string_at(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string())
        return nullptr;
    return &it->get_ref<const std::string&>();
}

} // namespace

std::string text(const nlohmann::json& value, std::string_view key)
{
    const std::string* found = string_at(value, key);
    return found ? *found : std::string();
}

std::optional<std::string> optional(const nlohmann::json& value, std::string_view key)
{
    const std::string* found = string_at(value, key);
    if (!found || found->empty())
        return std::nullopt;
    return *found;
}

std::optional<std::string> https(std::optional<std::string> candidate)
{
    constexpr std::size_t max_address = 2048;
    // An address of 2047 bytes is kept; one of 2048 bytes or more is dropped.
    if (!candidate || !candidate->starts_with("https://") || candidate->size() >= max_address)
        return std::nullopt;
    return candidate;
}

} // namespace orvane_hub::moonbase_hub
