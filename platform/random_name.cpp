/*
 * Draws random letters and digits one byte at a time from a process-wide source that a test can
 * swap, rejecting bytes that would bias the draw, and builds or checks prefixed names from them.
 * The source pointer is atomic, so it can be replaced while other threads draw; each byte reads
 * whichever source is current at that moment.
 */
#include "platform/random_name.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/random.h>

namespace platform {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t name_characters = 6;

std::atomic<RandomSource> random_source { &::getrandom };

std::expected<std::uint8_t, std::error_code> random_byte()
{
    for (;;) {
        std::uint8_t byte = 0;
        // One byte is asked for per call; any answer other than one byte or a real error, such as
        // zero bytes or EINTR, simply asks again.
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

std::expected<std::string, std::error_code> random_characters(std::size_t count)
{
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        // 248 is the largest multiple of 62 below 256: rejecting the rest keeps the draw uniform.
        const auto byte = random_byte();
        if (!byte)
            return std::unexpected(byte.error());
        // Byte 70 gives index 8, the letter 'I'; byte 250 is dropped and another drawn, so `count`
        // characters may take more than `count` bytes.
        if (*byte < 248)
            out.push_back(alphabet[*byte % alphabet.size()]);
    }
    return out;
}

std::expected<std::string, std::error_code> random_name(std::string_view prefix)
{
    auto characters = random_characters(name_characters);
    if (!characters)
        return std::unexpected(characters.error());
    return std::string(prefix) + *characters;
}

bool is_random_name(std::string_view name, std::string_view prefix) noexcept
{
    // The size check comes first, so the alphabet scan after the prefix covers exactly six
    // characters and rejects any outside the 62.
    return name.size() == prefix.size() + name_characters && name.starts_with(prefix)
        && name.find_first_not_of(alphabet, prefix.size()) == std::string_view::npos;
}

} // namespace platform
