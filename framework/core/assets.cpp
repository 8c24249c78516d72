/*
 * Serves the embedded front end. `find` locates a file by probing the slot table built at build
 * time, and `decompress` streams that file's Brotli bytes back into its original text.
 */
#include "framework/core/assets.hpp"

#include <brotli/decode.h>

namespace framework {

const Asset* AssetTable::find(std::string_view path) const noexcept
{
    if (slot_table.empty())
        return nullptr;
    // The mask works because the table size is a power of two: with 8 slots it is 7. Probing moves
    // linearly and wraps around, and it stops at an empty slot.
    const std::size_t mask = slot_table.size() - 1;
    for (std::size_t i = asset_path_hash(path) & mask;; i = (i + 1) & mask) {
        const std::uint16_t slot = slot_table[i];
        if (slot == 0)
            return nullptr;
        // A slot holds the asset index plus 1, so slot 3 is `assets[2]`.
        const Asset& asset = assets[slot - 1];
        if (asset.path == path)
            return &asset;
    }
}

std::expected<std::string, std::string> decompress(const Asset& asset)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr)
        return std::unexpected("no memory for the Brotli decoder");
    std::string out;
    std::size_t available_in = asset.brotli.size();
    const std::uint8_t* next_in = asset.brotli.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = 0;
        // With no output buffer, the decoder keeps what it produces and hands it over through
        // `BrotliDecoderTakeOutput`. The loop ends on success, on an error, or on needing more
        // input (truncated data).
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
        out.append(reinterpret_cast<const char*>(chunk), size);
        while (BrotliDecoderHasMoreOutput(state)) {
            chunk = BrotliDecoderTakeOutput(state, &size);
            out.append(reinterpret_cast<const char*>(chunk), size);
        }
    }
    // The decoder is freed before the result is judged, so both outcomes release it.
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        return std::unexpected("embedded file " + std::string(asset.path) + " is not valid Brotli data");
    return out;
}

} // namespace framework
