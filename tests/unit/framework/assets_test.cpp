/*
 * Tests AssetTable lookups, Brotli decompression of stored assets, and content_security_policy,
 * which adds hash sources to directives. Table compresses each file and fills an 8-slot
 * open-addressing index in which a slot holds the asset index plus one and 0 means empty. Lookups
 * must hit only exact paths, corrupt data must yield an error value, and hashes must land in the
 * right directives.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "framework/core/assets.hpp"
#include "framework/core/csp.hpp"

namespace {

std::vector<unsigned char> compress(const std::string& text)
{
    // The buffer is sized to Brotli's worst case plus slack; size goes in as the capacity and
    // comes back as the bytes written, which resize then keeps.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// A table laid out the way the build-time generator lays it out.
struct Table {
    explicit Table(std::vector<std::pair<std::string, std::string>> files)
    {
        for (auto& [path, text] : files) {
            paths.push_back(path);
            bytes.push_back(compress(text));
        }
        for (std::size_t i = 0; i < paths.size(); ++i)
            assets.push_back({ paths[i], "text/plain", bytes[i], {}, {} });
        slots.assign(8, 0);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // The home slot is the low three bits of the hash, and probing steps forward and wraps
            // with & 7; e.g. a hash ending in 7 with slot 7 taken moves to slot 0. It needs fewer
            // than 8 files, or the probe never stops.
            std::size_t s = framework::asset_path_hash(paths[i]) & 7;
            while (slots[s] != 0)
                s = (s + 1) & 7;
            // Storing i + 1 keeps 0 free as the empty marker.
            slots[s] = static_cast<std::uint16_t>(i + 1);
        }
    }
    // The third field is the global script hash that content_security_policy adds.
    framework::AssetTable table() const { return { assets, slots, "'sha256-global'" }; }

    std::vector<std::string> paths;
    std::vector<std::vector<unsigned char>> bytes;
    std::vector<framework::Asset> assets;
    std::vector<std::uint16_t> slots;
};

} // namespace

TEST(AssetTable, FindsByExactPathAndDecompresses)
{
    const std::string big(100000, 'x');
    Table t({ { "/index.html", "<html></html>" }, { "/assets/a.js", "export {}" }, { "/big.txt", big } });
    const auto table = t.table();
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>> {
             { "/index.html", "<html></html>" }, { "/assets/a.js", "export {}" }, { "/big.txt", big } }) {
        const framework::Asset* asset = table.find(path);
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_EQ(framework::decompress(*asset).value(), text);
    }
    // Lookups compare whole paths byte for byte, so a missing leading slash, a different case, a
    // prefix or a trailing slash all miss.
    for (std::string_view missing : { "index.html", "/index.htm", "/INDEX.HTML", "/assets/", "", "/index.html/" })
        EXPECT_EQ(table.find(missing), nullptr) << missing;
    EXPECT_EQ(framework::AssetTable {}.find("/index.html"), nullptr);
}

TEST(AssetTable, CorruptDataIsAnErrorNotACrash)
{
    // These bytes are not a valid Brotli stream; decompress returns an empty result instead of
    // throwing.
    const unsigned char garbage[] = { 0xff, 0x00, 0x13, 0x37 };
    const framework::Asset asset { "/x", "text/plain", garbage, {}, {} };
    EXPECT_FALSE(framework::decompress(asset).has_value());
}

TEST(ContentSecurityPolicy, AddsGlobalAndPageHashesInDirectiveOrder)
{
    constexpr std::string_view directives[] = { "default-src 'self'", "script-src 'self'",
                                                "style-src 'self' 'unsafe-inline'", "script-src-elem 'self'",
                                                "object-src 'none'" };
    constexpr std::string_view scripts[] = { "'sha256-a'", "'sha256-b'" };
    constexpr std::string_view styles[] = { "'sha256-c'" };
    const framework::AssetTable table { {}, {}, "'sha256-global'" };
    const framework::Asset page { "/index.html", "text/html", {}, scripts, styles };
    // The global hash goes only into script-src, after its own sources and before the page's
    // script hashes; the style hash joins style-src. script-src-elem gets nothing, the directive
    // order stays, and the parts are joined with "; ".
    EXPECT_EQ(framework::content_security_policy(directives, table, page),
              "default-src 'self'; script-src 'self' 'sha256-global' 'sha256-a' 'sha256-b'; "
              "style-src 'self' 'unsafe-inline' 'sha256-c'; script-src-elem 'self'; object-src 'none'");
    const framework::Asset plain { "/other.html", "text/html", {}, {}, {} };
    const framework::AssetTable no_global {};
    // With no global hash and no page hashes the directives come out unchanged.
    EXPECT_EQ(framework::content_security_policy(directives, no_global, plain),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; script-src-elem 'self'; "
              "object-src 'none'");
}
