/*
 * Turns the bytes of a response body back into plain content one chunk at a time, holding the
 * growing output to the caller's limit. make_body_decoder picks a decoder from the header value;
 * the caller then passes the chunks to write in arrival order and calls finish once after the
 * last. The gzip and brotli decoders keep their library's stream state between chunks, so one
 * object serves one body, and nothing resets it after a false.
 */
#include "link_metadata/body_decoder.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>

namespace zarvo::link_metadata {
namespace {

constexpr std::size_t chunk_size = 64 * 1024;

class IdentityDecoder final : public BodyDecoder {
public:
    bool write(std::string_view chunk, std::string& out, std::size_t limit) override {
        // The subtraction cannot wrap below zero, because min caps the size at the limit. With
        // limit 100 and 90 bytes held, a chunk of 11 exceeds the 10 left and is refused before
        // anything is appended.
        if (chunk.size() > limit - std::min(limit, out.size())) return false;
        out.append(chunk);
        return true;
    }
    bool finish() override { return true; }
};

class GzipDecoder final : public BodyDecoder {
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so a bare deflate
    // or zlib stream fails in write.
    GzipDecoder() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
    ~GzipDecoder() override {
        if (ok_) inflateEnd(&stream_);
    }

    bool write(std::string_view chunk, std::string& out, std::size_t limit) override {
        if (!ok_) return false;
        seen_input_ = seen_input_ || !chunk.empty();
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        stream_.avail_in = static_cast<uInt>(chunk.size());
        // Bytes after the end of the gzip member are ignored, as browsers do.
        while (stream_.avail_in > 0 && !ended_) {
            char buffer[chunk_size];
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            out.append(buffer, sizeof buffer - stream_.avail_out);
            // Checked after each buffer, so `out` passes the limit by at most 64 KiB before
            // decoding stops; the surplus stays in `out`.
            if (out.size() > limit) return false;
            if (status == Z_STREAM_END) ended_ = true;
            // No progress despite free output space would leave the same input pending, and the
            // loop would never end.
            if (status == Z_BUF_ERROR && stream_.avail_out != 0) return false;
        }
        return true;
    }
    // An empty body is an empty page, whatever its declared encoding.
    bool finish() override { return ok_ && (ended_ || !seen_input_); }

private:
    z_stream stream_{};
    bool seen_input_ = false;
    bool ok_ = false;
    bool ended_ = false;
};

class BrotliDecoder final : public BodyDecoder {
public:
    BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliDecoder() override {
        if (state_) BrotliDecoderDestroyInstance(state_);
    }

    bool write(std::string_view chunk, std::string& out, std::size_t limit) override {
        if (!state_) return false;
        // Bytes after the end of the compressed stream are ignored, as for gzip.
        if (BrotliDecoderIsFinished(state_)) return true;
        seen_input_ = seen_input_ || !chunk.empty();
        auto next_in = reinterpret_cast<const uint8_t*>(chunk.data());
        std::size_t avail_in = chunk.size();
        // One chunk can fill the buffer many times. The loop goes round only while brotli has more
        // output waiting, and leaves once it needs input, finishes or fails.
        for (;;) {
            uint8_t buffer[chunk_size];
            uint8_t* next_out = buffer;
            std::size_t avail_out = sizeof buffer;
            const auto result =
                BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
            if (out.size() > limit) return false;
            switch (result) {
            case BROTLI_DECODER_RESULT_ERROR: return false;
            case BROTLI_DECODER_RESULT_SUCCESS: return true;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return true;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
            }
        }
    }
    bool finish() override { return state_ && (BrotliDecoderIsFinished(state_) || !seen_input_); }

private:
    bool seen_input_ = false;
    BrotliDecoderState* state_;
};

// Trims blanks and lowers ASCII letters so the value can be compared exactly: " GZIP\t" becomes
// "gzip".
std::string normalized(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string out(value);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

}  // namespace

std::unique_ptr<BodyDecoder> make_body_decoder(std::string_view content_encoding) {
    const std::string encoding = normalized(content_encoding);
    if (encoding == "gzip" || encoding == "x-gzip") return std::make_unique<GzipDecoder>();
    if (encoding == "br") return std::make_unique<BrotliDecoder>();
    return std::make_unique<IdentityDecoder>();
}

}  // namespace zarvo::link_metadata
