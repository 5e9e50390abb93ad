/*
 * Serves files from a constant table of compressed entries defined in another translation unit. A
 * lookup runs a binary search for the path, then decompresses the entry it finds into a fresh
 * string, so nothing is cached between calls. Failure to decode is kept apart from an absent path
 * all the way to the caller.
 */
#include "assets/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace zarvo::assets {
namespace generated {
// A const at namespace scope has internal linkage by default; extern lets these names refer to the
// definitions elsewhere.
extern const EmbeddedAsset entries[];
extern const std::size_t entry_count;
extern const CspScriptHash script_hashes[];
extern const std::size_t script_hash_count;
}  // namespace generated

std::span<const EmbeddedAsset> entries() { return {generated::entries, generated::entry_count}; }

std::span<const CspScriptHash> script_hashes() { return {generated::script_hashes, generated::script_hash_count}; }

const EmbeddedAsset* find(std::string_view path) {
    auto table = entries();
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const EmbeddedAsset& entry, std::string_view key) { return entry.path < key; });
    // lower_bound gives the first entry not less than path, which may be a different file or the
    // end, hence both checks.
    return it != table.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> decode(const EmbeddedAsset& asset) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    out.reserve(asset.data.size());
    constexpr std::size_t step = 4096;
    const std::uint8_t* next_in = asset.data.data();
    // Counts bytes handed to the decoder so far, while available_in holds those it has not yet
    // consumed. A stream of 10000 bytes is offered as 4096, 4096 and 1808.
    std::size_t offered = 0;
    std::size_t available_in = 0;
    std::uint8_t buffer[step];
    while (true) {
        if (available_in == 0 && offered < asset.data.size()) {
            available_in = std::min(step, asset.data.size() - offered);
            offered += available_in;
        }
        std::uint8_t* next_out = buffer;
        std::size_t available_out = step;
        // The decoder advances next_in itself, so a refill above only has to raise the counts.
        // When it needs more output room, the loop comes round with the buffer emptied.
        auto result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), step - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not the one stream it should be.
            if (available_in != 0 || offered != asset.data.size()) return std::nullopt;
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        // The decoder wants more but every byte has been consumed, so the stream is cut short;
        // without this check the loop would never end.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offered == asset.data.size() && available_in == 0) {
            return std::nullopt;
        }
    }
}

Lookup get(std::string_view path) {
    const EmbeddedAsset* entry = find(path);
    if (!entry) return {};
    auto bytes = decode(*entry);
    if (!bytes) return {Lookup::Outcome::damaged, {}};
    return {Lookup::Outcome::found, std::move(*bytes)};
}

}  // namespace zarvo::assets
