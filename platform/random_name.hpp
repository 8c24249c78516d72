#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `count` characters drawn uniformly from the 62 ASCII letters and digits, from the kernel's
// random source.
std::string random_characters(std::size_t count = 6);

// `prefix` followed by six random letters or digits: the form of every temporary name.
std::string random_name(std::string_view prefix);

} // namespace platform
