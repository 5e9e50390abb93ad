/*
 * Recognises a byte-order mark, tells its length and turns UTF-16 bytes into UTF-8. The conversion
 * does not look for a mark itself: one left in the input would come out as an ordinary U+FEFF
 * character.
 */
#include "fs_search/text_decoding.hpp"

#include "wire/utf8_sequence.hpp"

#include <cstdint>

namespace zarvo::fs_search {
namespace {

constexpr std::uint32_t replacement_character = 0xFFFD;

}  // namespace

ByteOrderMark sniff_bom(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) return ByteOrderMark::utf8;
    if (head.starts_with("\xFF\xFE")) return ByteOrderMark::utf16le;
    if (head.starts_with("\xFE\xFF")) return ByteOrderMark::utf16be;
    return ByteOrderMark::none;
}

std::size_t bom_length(ByteOrderMark bom) {
    switch (bom) {
    case ByteOrderMark::utf8: return 3;
    case ByteOrderMark::utf16le:
    case ByteOrderMark::utf16be: return 2;
    case ByteOrderMark::none: break;
    }
    return 0;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    // A two-byte unit grows to at most three bytes and a four-byte pair stays at four, so 100
    // bytes need no more than 150.
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 < bytes.size()) {
                const std::uint32_t low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    wire::append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // Only the high half is consumed, so the next unit is decoded by itself: D800 0041
            // becomes U+FFFD and then "A".
            wire::append_code_point(out, replacement_character);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            wire::append_code_point(out, replacement_character);
        } else {
            wire::append_code_point(out, u);
        }
    }
    if (i < bytes.size()) wire::append_code_point(out, replacement_character);
    return out;
}

}  // namespace zarvo::fs_search
