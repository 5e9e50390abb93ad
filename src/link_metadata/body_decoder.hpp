#pragma once
// Undoing a response's Content-Encoding as the body streams in.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zarvo::link_metadata {

class BodyDecoder {
public:
    virtual ~BodyDecoder() = default;
    // Decodes one chunk of the body onto `out`; false when the chunk is corrupt or `out` would
    // pass `limit`. Checked as the output comes, since a few compressed bytes can stand for
    // gigabytes.
    virtual bool write(std::string_view chunk, std::string& out, std::size_t limit) = 0;
    // Called after the last chunk; false when the body ended before its encoding did.
    virtual bool finish() = 0;
};

// The decoder for a Content-Encoding value: gzip, br, or none (the bytes pass unchanged) for
// anything else, since only gzip and br are asked for.
std::unique_ptr<BodyDecoder> make_body_decoder(std::string_view content_encoding);

}  // namespace zarvo::link_metadata
