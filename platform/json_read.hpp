#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Lenient readers for store JSON: a key that is missing, or that holds a value of another JSON type,
// counts as absent. None of them throws, whatever the document holds.
namespace platform::json_read {

// The value under `key` when `value` is an object that has it.
template <class Json>
const Json* member(const Json& value, std::string_view key) noexcept
{
    if (!value.is_object())
        return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

template <class Json>
const Json* object(const Json& value, std::string_view key) noexcept
{
    const Json* m = member(value, key);
    return m && m->is_object() ? m : nullptr;
}

template <class Json>
const Json* array(const Json& value, std::string_view key) noexcept
{
    const Json* m = member(value, key);
    return m && m->is_array() ? m : nullptr;
}

template <class Json>
std::optional<std::string_view> string(const Json& value, std::string_view key) noexcept
{
    const Json* m = member(value, key);
    if (!m || !m->is_string())
        return std::nullopt;
    return std::string_view(m->template get_ref<const typename Json::string_t&>());
}

template <class Json>
std::optional<bool> boolean(const Json& value, std::string_view key) noexcept
{
    const Json* m = member(value, key);
    if (!m || !m->is_boolean())
        return std::nullopt;
    return m->template get<bool>();
}

// A JSON integer of value zero or more (a negative integer or a fraction counts as absent).
template <class Json>
std::optional<std::uint64_t> unsigned_integer(const Json& value, std::string_view key) noexcept
{
    const Json* m = member(value, key);
    if (!m)
        return std::nullopt;
    if (m->is_number_unsigned())
        return m->template get<std::uint64_t>();
    if (m->is_number_integer()) {
        const auto v = m->template get<std::int64_t>();
        if (v >= 0)
            return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

} // namespace platform::json_read
