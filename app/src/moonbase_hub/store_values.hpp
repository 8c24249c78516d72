#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Lenient reads of values the store sends: a missing key or a value of another JSON type counts as
// absent, so a malformed record never fails a command by itself.
namespace orvane_hub::moonbase_hub {

// The string under `key` of an object, copied; the empty text when `value` is not an object, the
// key is missing or its value is not a string.
std::string text(const nlohmann::json& value, std::string_view key);

// The string under `key` of an object when it is a non-empty string; none otherwise.
std::optional<std::string> optional(const nlohmann::json& value, std::string_view key);

// Keeps an address only when it begins with exactly "https://" (lower case) and is shorter than
// 2048 bytes.
std::optional<std::string> https(std::optional<std::string> candidate);

} // namespace orvane_hub::moonbase_hub
