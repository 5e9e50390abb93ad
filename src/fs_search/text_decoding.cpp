#include "fs_search/text_decoding.hpp"

#include <cstdint>

namespace zarvo::fs_search {
namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr std::uint32_t REPLACEMENT = 0xFFFD;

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
                    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            append_utf8(out, REPLACEMENT);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, REPLACEMENT);
        } else {
            append_utf8(out, u);
        }
    }
    if (i < bytes.size()) append_utf8(out, REPLACEMENT);
    return out;
}

}  // namespace zarvo::fs_search
