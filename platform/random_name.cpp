#include "platform/random_name.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/random.h>

namespace platform {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::atomic<RandomSource> random_source { &::getrandom };

std::expected<std::uint8_t, std::error_code> random_byte()
{
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t n = random_source.load()(&byte, 1, 0);
        if (n == 1)
            return byte;
        if (n < 0 && errno != EINTR)
            return std::unexpected(std::error_code(errno, std::generic_category()));
    }
}

} // namespace

RandomSource exchange_random_source(RandomSource source) noexcept
{
    return random_source.exchange(source);
}

bool is_random_character(char c) noexcept
{
    return c != '\0' && alphabet.find(c) != std::string_view::npos;
}

std::expected<std::string, std::error_code> random_characters(std::size_t count)
{
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        // 248 is the largest multiple of 62 below 256: rejecting the rest keeps the draw uniform.
        const auto byte = random_byte();
        if (!byte)
            return std::unexpected(byte.error());
        if (*byte < 248)
            out.push_back(alphabet[*byte % alphabet.size()]);
    }
    return out;
}

std::expected<std::string, std::error_code> random_name(std::string_view prefix)
{
    auto characters = random_characters(6);
    if (!characters)
        return std::unexpected(characters.error());
    return std::string(prefix) + *characters;
}

} // namespace platform
