/*
 * Trims, lower-cases and measures UTF-8 text, relying on ICU for character properties and case
 * mapping. The functions share no state; positions are byte offsets, and only the returned column
 * counts characters.
 */
#include "fs_search/unicode_text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace zarvo::fs_search {

std::string_view trim_unicode_space(std::string_view text) {
    auto is_space_at = [&](std::size_t i, std::size_t& len) {
        UChar32 c;
        int32_t pos = static_cast<int32_t>(i);
        U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
        len = static_cast<std::size_t>(pos) - i;
        // ICU sets c negative for ill-formed bytes, which therefore count as text and end the
        // trimming.
        return c >= 0 && u_isUWhiteSpace(c);
    };
    std::size_t start = 0;
    std::size_t len = 0;
    while (start < text.size() && is_space_at(start, len)) start += len;
    std::size_t end = text.size();
    while (end > start) {
        int32_t pos = static_cast<int32_t>(end);
        UChar32 c;
        U8_PREV(text.data(), 0, pos, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = static_cast<std::size_t>(pos);
    }
    // The result is a view into the caller's buffer and must not outlive it.
    return text.substr(start, end - start);
}

std::string unicode_lower(std::string_view text) {
    // Pure ASCII is lowered in place, without opening an ICU case map.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    std::string out(text);
    if (ascii) {
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status)) return out;
    // Lower-casing can lengthen text: U+0130 takes two bytes and its lower-case form three.
    out.resize(text.size() * 3 + 16);
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    // On overflow n is the length needed, so the second call fits exactly. The missing room for a
    // terminator is only a warning to ICU, which U_FAILURE lets pass.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(n));
        status = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(map.get(), out.data(), n, text.data(), static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::uint32_t char_column(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::uint32_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: in "éa", offset 2 gives
    // column 1.
    for (std::size_t i = 0; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace zarvo::fs_search
