/*
 * Turns the bytes of a PNG into packed pixels and counts the different colours among them. The
 * decoder walks the chunks in file order, gathers the compressed image data, inflates it in one
 * call, undoes the row filters in that same buffer and packs the samples into 32-bit values. Each
 * stage relies on the one before: the header gives the channel count, which sets the row length,
 * which sets how many bytes must come out of zlib. A failed check throws, so the caller never gets
 * half a picture.
 */
#include "png_image.hpp"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace zarvo::testing {
namespace {

// Reads four bytes, most significant first: 00 00 05 00 gives 1280. Each goes through unsigned
// char, since a negative char would otherwise be sign-extended and spill ones into the higher
// bytes.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("PNG cut short");
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Picks the neighbour closest to left + up - up_left. With left 10, up 20 and up_left 12 the
// estimate is 18, the distances are 8, 2 and 6, and up wins.
int paeth(int left, int up, int up_left) {
    const int estimate = left + up - up_left;
    const int to_left = std::abs(estimate - left), to_up = std::abs(estimate - up),
              to_up_left = std::abs(estimate - up_left);
    // Ties go to left, then up, then up_left. The PNG format fixes this order, so changing it
    // would decode valid pictures wrongly.
    if (to_left <= to_up && to_left <= to_up_left) return left;
    return to_up <= to_up_left ? up : up_left;
}

/// Undoes the per-row filters in place; `rows` holds each row's filter byte then its samples.
void unfilter(std::vector<unsigned char>& rows, std::size_t height, std::size_t stride, std::size_t channels) {
    // Rows must go top to bottom and samples left to right, because each prediction reads
    // neighbours that have already been restored.
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char* row = rows.data() + y * (stride + 1);
        const unsigned char* previous = y ? rows.data() + (y - 1) * (stride + 1) + 1 : nullptr;
        const int filter = row[0];
        unsigned char* samples = row + 1;
        for (std::size_t x = 0; x < stride; ++x) {
            // One pixel back is `channels` bytes back, so red is predicted from red. Neighbours
            // outside the picture count as 0.
            const int left = x >= channels ? samples[x - channels] : 0;
            const int up = previous ? previous[x] : 0;
            const int up_left = previous && x >= channels ? previous[x - channels] : 0;
            int add = 0;
            switch (filter) {
            case 0: add = 0; break;
            case 1: add = left; break;
            case 2: add = up; break;
            // The sum is an int and does not wrap at a byte: 200 and 100 average to 150.
            case 3: add = (left + up) / 2; break;
            case 4: add = paeth(left, up, up_left); break;
            default: throw std::runtime_error("PNG row with unknown filter " + std::to_string(filter));
            }
            // The addition is modulo 256, as the filters require: 250 + 10 becomes 4.
            samples[x] = static_cast<unsigned char>(samples[x] + add);
        }
    }
}

}  // namespace

PngImage decode_png(std::string_view bytes) {
    static constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.starts_with(signature)) throw std::runtime_error("no PNG signature");
    PngImage image;
    std::size_t channels = 0;
    std::string compressed;
    bool ended = false;
    for (std::size_t at = signature.size(); !ended;) {
        const std::uint32_t length = big_endian(bytes, at);
        // The 12 bytes are the length, type and CRC fields, four each. The slices and the CRC read
        // below depend on this check.
        if (at + 12 + std::size_t{length} > bytes.size()) throw std::runtime_error("PNG chunk runs past the end");
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::string_view data = bytes.substr(at + 8, length);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the length + 4.
        const auto crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
        if (crc != big_endian(bytes, at + 8 + length))
            throw std::runtime_error("PNG chunk " + std::string(type) + " fails its CRC");
        if (type == "IHDR") {
            if (length != 13) throw std::runtime_error("IHDR of the wrong length");
            image.width = big_endian(data, 0);
            image.height = big_endian(data, 4);
            const int depth = data[8], colour = data[9], interlace = data[12];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
                throw std::runtime_error("PNG form not read here: depth " + std::to_string(depth) + ", colour type " +
                                         std::to_string(colour) + ", interlace " + std::to_string(interlace));
            }
            // Stays 0 until a header has been accepted, which is how the check after the loop
            // notices a missing one.
            channels = colour == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            // The chunks' data form one zlib stream that may be cut anywhere, so they are joined
            // before inflating.
            compressed.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
        // Chunks of other types are passed over, though only after their CRC has matched.
        at += 12 + std::size_t{length};
    }
    if (channels == 0 || image.width == 0 || image.height == 0) throw std::runtime_error("PNG without a usable IHDR");
    const std::size_t stride = std::size_t{image.width} * channels;
    // One filter byte precedes each row: a 2 by 2 RGB picture has a stride of 6 and needs 14
    // bytes.
    std::vector<unsigned char> rows(image.height * (stride + 1));
    uLongf size = static_cast<uLongf>(rows.size());
    // `size` goes in as the room available and comes out as the bytes written. Too much data makes
    // the call fail; too little shows in the comparison.
    if (uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
        size != rows.size()) {
        throw std::runtime_error("PNG image data does not inflate to " + std::to_string(rows.size()) + " bytes");
    }
    unfilter(rows, image.height, stride, channels);
    image.pixels.reserve(std::size_t{image.width} * image.height);
    for (std::size_t y = 0; y < image.height; ++y) {
        const unsigned char* samples = rows.data() + y * (stride + 1) + 1;
        for (std::size_t x = 0; x < image.width; ++x) {
            const unsigned char* p = samples + x * channels;
            const std::uint32_t alpha = channels == 4 ? p[3] : 0xff;
            image.pixels.push_back(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                                   alpha);
        }
    }
    return image;
}

// Stops as soon as `enough` colours are found, so a large picture need not be read to its end. An
// empty picture gives 0; with `enough` 0, a picture that has pixels still gives 1.
std::size_t distinct_colours(const PngImage& image, std::size_t enough) {
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t pixel : image.pixels) {
        seen.insert(pixel);
        if (seen.size() >= enough) break;
    }
    return seen.size();
}

}  // namespace zarvo::testing
