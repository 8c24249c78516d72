#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace framework {

// One embedded front-end file: the URL path it answers (absolute, with a leading "/"), its MIME
// type, its bytes compressed with Brotli, and the content-security-policy hashes of the inline
// scripts and styles it holds (pages only).
struct Asset {
    std::string_view path;
    std::string_view mime;
    std::span<const unsigned char> brotli;
    std::span<const std::string_view> script_hashes;
    std::span<const std::string_view> style_hashes;
};

// The embedded front end, fixed at build time. Lookup is by exact path through an open-addressing
// slot table (each slot holds an asset index + 1, or 0 when empty; its size is a power of two larger
// than the asset count), so finding a file costs the same whatever the table holds.
struct AssetTable {
    std::span<const Asset> assets;
    std::span<const std::uint16_t> slot_table;
    std::string_view global_script_hash; // a script-source expression added to every page's policy

    const Asset* find(std::string_view path) const noexcept;
};

// The hash that places a path in the slot table; the build-time generator uses the same function.
constexpr std::uint64_t asset_path_hash(std::string_view path) noexcept
{
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The file's original bytes.
std::expected<std::string, std::string> decompress(const Asset&);

} // namespace framework
