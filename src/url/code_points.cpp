/*
 * Converts UTF-8 to code points and back, leaving the judgement of byte sequences to the wire
 * helpers. Decoding walks the text by the index that decode_one returns, so its loop depends on
 * each sequence having a length of at least 1.
 */
#include "url/code_points.hpp"

#include "wire/utf8_sequence.hpp"

namespace zarvo::url::detail {

std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out) {
    const auto sequence = wire::utf8_sequence_at(text.substr(i));
    if (!sequence.well_formed) {
        out = 0xFFFD;
        return i + sequence.length;
    }
    // The lead byte keeps 7, 5, 4 or 3 bits of the code point; each continuation byte 6.
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // For "é", bytes C3 A9, the lead gives 0xC3 & 0x1F = 3, and the loop makes (3 << 6) | 0x29 =
    // 0xE9.
    char32_t c = static_cast<unsigned char>(text[i]) & lead_bits[sequence.length];
    for (std::size_t k = 1; k < sequence.length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out = c;
    return i + sequence.length;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    char32_t c;
    for (std::size_t i = 0; i < text.size();) {
        i = decode_one(text, i, c);
        out.push_back(c);
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) wire::append_code_point(out, c);
    return out;
}

}  // namespace zarvo::url::detail
