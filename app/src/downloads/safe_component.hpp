#pragma once

#include <string_view>

namespace orvane_hub::downloads {

// Whether `name` may be used as one file or folder name inside our own folders: 1 to 128 bytes of
// ASCII letters, digits, space, "-", "." and "_", neither "." nor "..", and not ending in "." or a
// space (names the Finder would show differently from what is on disk).
bool safe_component(std::string_view name) noexcept;

} // namespace orvane_hub::downloads
