#include "platform/random_name.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <sys/random.h>

namespace platform {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::uint8_t random_byte()
{
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t n = getrandom(&byte, 1, 0);
        if (n == 1)
            return byte;
        if (n < 0 && errno != EINTR)
            throw std::runtime_error("no random source");
    }
}

} // namespace

std::string random_characters(std::size_t count)
{
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        // 248 is the largest multiple of 62 below 256: rejecting the rest keeps the draw uniform.
        const std::uint8_t byte = random_byte();
        if (byte < 248)
            out.push_back(alphabet[byte % alphabet.size()]);
    }
    return out;
}

std::string random_name(std::string_view prefix)
{
    std::string name(prefix);
    name += random_characters(6);
    return name;
}

} // namespace platform
