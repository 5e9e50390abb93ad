/*
 * Encodes code points as "%XX" bytes according to the set for their URL component, and decodes
 * such bytes again. The encoders all ask in_encode_set, where larger sets build on smaller ones.
 * Decoding needs no set and works on raw bytes, so its result need not be valid UTF-8.
 */
#include "url/percent_encoding.hpp"

#include "url/code_points.hpp"
#include "wire/utf8_sequence.hpp"

namespace zarvo::url::detail {

bool in_encode_set(char32_t c, EncodeSet set) {
    // Controls and everything beyond printable ASCII are in each set. "%" is in none, so escapes
    // already in the input are not encoded twice.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
    case EncodeSet::c0_control: return false;
    case EncodeSet::fragment: return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
    case EncodeSet::query: return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
    case EncodeSet::special_query: return in_encode_set(c, EncodeSet::query) || c == U'\'';
    case EncodeSet::path:
        // Browsers and Node leave "^" unencoded in paths, so it stays out of this set.
        return in_encode_set(c, EncodeSet::query) || c == U'?' || c == U'`' || c == U'{' || c == U'}';
    case EncodeSet::userinfo:
        return in_encode_set(c, EncodeSet::path) || c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' ||
               (c >= U'[' && c <= U'^') || c == U'|';
    }
    return true;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        // The cast loses nothing, because code points outside the set lie between 0x20 and 0x7E.
        out.push_back(static_cast<char>(c));
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string bytes;
    wire::append_code_point(bytes, c);
    // One code point may give several escapes: U+00E9 becomes "%C3%A9".
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    for (char32_t c : decode_utf8(text)) append_percent_encoded(out, c, set);
    return out;
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

}  // namespace zarvo::url::detail

namespace zarvo::url {

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or malformed escape, such as "%4" at the end, is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && detail::hex_value(text[i + 1]) >= 0 &&
            detail::hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(detail::hex_value(text[i + 1]) * 16 + detail::hex_value(text[i + 2])));
            // Skips the two digits. Output is not scanned again, so "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace zarvo::url
