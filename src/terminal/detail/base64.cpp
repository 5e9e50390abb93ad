/*
 * Encodes three bytes at a time into four digits, then handles a tail of one or two bytes.
 */
#include "terminal/detail/base64.hpp"

#include <cstdint>

namespace zarvo::terminal::detail {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(std::string_view bytes) {
    // Sized up front and filled with '=', so digits the tail leaves unwritten are already the
    // padding: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, the last two '='.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* dst = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, dst += 4) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        dst[0] = kAlphabet[v >> 18];
        dst[1] = kAlphabet[(v >> 12) & 63];
        dst[2] = kAlphabet[(v >> 6) & 63];
        dst[3] = kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
        dst[0] = kAlphabet[v >> 18];
        dst[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) dst[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace zarvo::terminal::detail
