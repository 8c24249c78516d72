#pragma once

#include <string_view>

// Argument checks shared by the library, the store pages and the install and installation-state
// commands. Both read bytes, so nothing that passes can change what a path or an address means.
namespace orvane_hub::moonbase_hub {

// 1 to 64 bytes of "a"-"z", "0"-"9" and "-", not beginning with "-": always one plain path
// component and one plain address segment.
bool valid_product_id(std::string_view id) noexcept;

// At most 32 bytes: three "."-separated parts, each an optional "+" and one or more digits of value
// at most 4294967295.
bool valid_version(std::string_view version) noexcept;

} // namespace orvane_hub::moonbase_hub
