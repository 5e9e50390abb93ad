#pragma once
// The web frontend packed into the program: one brotli stream per file, looked up by URL path.
// The streams stay in the program's constant data; only `get` produces bytes, decoded anew.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvo::assets {

/// One file: its URL path ("/index.html") and its contents as one complete brotli stream.
struct EmbeddedAsset {
    std::string_view path;
    std::span<const std::uint8_t> data;
};

/// A content-security-policy source for one script: "'sha256-" + base64 digest + "'".
struct CspScriptHash {
    std::string_view text;
};

/// Every entry, sorted by path (byte order).
std::span<const EmbeddedAsset> entries();

/// The digests of every script file of the table.
std::span<const CspScriptHash> script_hashes();

/// The entry whose path equals `path` exactly, or null.
const EmbeddedAsset* find(std::string_view path);

/// The decoded contents of one stream; none when the stream is damaged or ends early.
std::optional<std::string> decode(const EmbeddedAsset& asset);

/// What a lookup found: nothing, a damaged stream, or the decoded file.
struct Lookup {
    enum class Outcome { missing, damaged, found } outcome = Outcome::missing;
    std::string bytes;
};

/// Finds and decodes the file at `path`.
Lookup get(std::string_view path);

}  // namespace zarvo::assets
