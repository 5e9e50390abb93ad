#include "link_metadata/gumbo_stand_ins.hpp"

#include <optional>

#include "url/code_points.hpp"
#include "wire/utf8_sequence.hpp"

namespace zarvo::link_metadata {
namespace {

// Stand-ins live in plane 15's private-use area: U+F0000 + c for the controls up to U+009F,
// U+F0100 + offset for U+FDD0..U+FDEF, U+F0200 + 2 * plane + low bit for U+xFFFE/U+xFFFF.
// A page's own characters of that block, and the escape U+F0300 itself, are written as the
// escape followed by the character moved up by shift, so restoring is exact for any page.
constexpr char32_t block_start = 0xF0000;
constexpr char32_t escape_mark = 0xF0300;
constexpr char32_t shift = 0x1000;

bool replaced_by_gumbo(char32_t c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

bool in_block(char32_t c) { return c >= block_start && c <= escape_mark; }

char32_t stand_in(char32_t c) {
    if (c <= 0x9F) return block_start + c;
    if (c >= 0xFDD0 && c <= 0xFDEF) return block_start + 0x100 + (c - 0xFDD0);
    return block_start + 0x200 + 2 * (c >> 16) + (c & 1);
}

char32_t original(char32_t stand) {
    const char32_t offset = stand - block_start;
    if (offset < 0x100) return offset;
    if (offset < 0x200) return 0xFDD0 + (offset - 0x100);
    const char32_t index = offset - 0x200;
    return ((index / 2) << 16) | (0xFFFE + (index & 1));
}

}  // namespace

void GumboStandIns::escape(std::string& text) {
    bool needed = false;
    char32_t c;
    for (std::size_t i = 0; i < text.size() && !needed;) {
        i = url::detail::decode_one(text, i, c);
        needed = replaced_by_gumbo(c);
    }
    if (!needed) return;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0, next; i < text.size(); i = next) {
        next = url::detail::decode_one(text, i, c);
        if (replaced_by_gumbo(c)) {
            wire::append_code_point(out, stand_in(c));
        } else if (in_block(c)) {
            wire::append_code_point(out, escape_mark);
            wire::append_code_point(out, c + shift);
        } else {
            out.append(text.substr(i, next - i));
        }
    }
    text = std::move(out);
    active_ = true;
}

std::string GumboStandIns::restore(std::string_view text) const {
    if (!active_) return std::string(text);
    std::string out;
    out.reserve(text.size());
    char32_t c;
    bool escaped = false;
    for (std::size_t i = 0, next; i < text.size(); i = next) {
        next = url::detail::decode_one(text, i, c);
        if (escaped) {
            wire::append_code_point(out, c - shift);
            escaped = false;
        } else if (c == escape_mark) {
            escaped = true;
        } else if (in_block(c)) {
            wire::append_code_point(out, original(c));
        } else {
            out.append(text.substr(i, next - i));
        }
    }
    return out;
}

}  // namespace zarvo::link_metadata
