#pragma once
// A small PNG reader for screenshots: enough to prove the picture is whole and shows something.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zarvo::testing {

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Row by row, 0xRRGGBBAA (alpha 0xff for pictures without alpha).
    std::vector<std::uint32_t> pixels;
};

/// Decodes an 8-bit RGB or RGBA PNG without interlacing, checking every chunk's CRC; throws
/// std::runtime_error with the reason for anything else or anything damaged.
PngImage decode_png(std::string_view bytes);

/// How many different colours the picture holds, counting no further than `enough`.
std::size_t distinct_colours(const PngImage& image, std::size_t enough);

}  // namespace zarvo::testing
