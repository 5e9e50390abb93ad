/*
 * Decodes `_xHHHH_` escapes into UTF-8 in one pass from left to right. Each position either starts
 * an escape, which is replaced as a whole, or gives one byte that is copied. Text that an escape
 * produced is not scanned again.
 */
#include "tabular/xstring.hpp"

#include "wire/utf8_sequence.hpp"

namespace zarvo::tabular {
namespace {

constexpr size_t escape_length = 7;  // _xHHHH_

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit escaped at `at`, or -1 when no escape starts there.
long escaped_unit(std::string_view text, size_t at) {
    // The length test comes first so that the indexing stays in range, also when `at` is the end
    // of the text.
    if (at + escape_length > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
    long unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string decode_xstring(std::string_view text) {
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const long unit = escaped_unit(text, at);
        if (unit < 0) {
            // Advancing by one byte lets an escape start right after a plain underscore:
            // "__x000D_" becomes an underscore and a carriage return.
            out.push_back(text[at++]);
            continue;
        }
        // "_x005F_x000D_" gives the literal "_x000D_": the decoded underscore is already behind
        // `at`.
        at += escape_length;
        char32_t c = static_cast<char32_t>(unit);
        if (is_high(unit)) {
            const long low = escaped_unit(text, at);
            if (is_low(low)) {
                // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                at += escape_length;
            } else {
                // `at` stays before whatever follows, so an escape there is decoded on its own.
                c = 0xFFFD;
            }
        } else if (is_low(unit)) {
            c = 0xFFFD;
        }
        wire::append_code_point(out, c);
    }
    return out;
}

}  // namespace zarvo::tabular
