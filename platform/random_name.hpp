#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace platform {

// `count` characters drawn uniformly from the 62 ASCII letters and digits, from the kernel's
// random source; its error when the source fails.
std::expected<std::string, std::error_code> random_characters(std::size_t count = 6);

// `prefix` followed by six random letters or digits: the form of every temporary name.
std::expected<std::string, std::error_code> random_name(std::string_view prefix);

// Whether `name` has the form `random_name(prefix)` gives: `prefix` and six of the ASCII letters and
// digits it draws from, whatever the locale.
bool is_random_name(std::string_view name, std::string_view prefix) noexcept;

// The call that fills a buffer with random bytes, with the contract of getrandom(2). Replaceable
// for the whole process so that a test can make the source fail; answers the one it replaces.
using RandomSource = ssize_t (*)(void* buffer, std::size_t length, unsigned int flags);
RandomSource exchange_random_source(RandomSource) noexcept;

} // namespace platform
