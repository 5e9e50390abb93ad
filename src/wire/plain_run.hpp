#pragma once
// The bytes JSON text treats apart inside a string: '"', '\' and the control characters. Both the
// writer (which escapes them) and the quick reader (which stops at them) cross the long plain runs
// between them sixteen bytes at a time, so a large string (a whole document) goes at memory speed.
// The runs that also stop at non-ASCII bytes let the same pass check the text's UTF-8, instead of a
// pass of its own over every byte.

#include "wire/utf8_sequence.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarvo::wire {

/// Whether any of the eight bytes in `word` is a control character, '"' or '\'.
inline bool word_has_special(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
    return control || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

inline bool is_special(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; }

namespace detail {

/// The length of the start of `text` that holds no special byte and, when `ascii_only`, no byte
/// of 0x80 or above.
template <bool ascii_only>
std::size_t unmarked_run(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    for (; n - at >= 16; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        // Unsigned v <= 0x1F exactly where min(v, 0x1F) == v.
        __m128i marked = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v));
        if constexpr (ascii_only) marked = _mm_or_si128(marked, v);  // the high bit marks non-ASCII
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(marked));
        if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
#else
    for (std::uint64_t word; n - at >= 8; at += 8) {
        std::memcpy(&word, p + at, 8);
        if (word_has_special(word)) break;
        if (ascii_only && (word & 0x8080808080808080) != 0) break;
    }
#endif
    while (at < n && !is_special(p[at]) && !(ascii_only && static_cast<unsigned char>(p[at]) >= 0x80)) ++at;
    return at;
}

}  // namespace detail

/// The length of the start of `text` that holds none of those bytes.
inline std::size_t plain_run(std::string_view text) { return detail::unmarked_run<false>(text); }

/// The length of the start of `text` that holds none of those bytes and is well-formed UTF-8: it
/// ends at the end, at a special byte, or where an ill-formed sequence begins.
inline std::size_t plain_utf8_run(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        at += detail::unmarked_run<true>(text.substr(at));
        if (at == text.size() || is_special(text[at])) return at;
        const Utf8Sequence sequence = utf8_sequence_at(text.substr(at));
        if (!sequence.well_formed) return at;
        at += sequence.length;
    }
}

/// Where the string whose text starts at `from`, after its opening quote, ends: at the first quote
/// after an even run of backslashes (each pair is one escaped backslash); npos when it never does.
/// Quotes are looked for with memchr, so a long string is crossed at memory speed.
inline std::size_t closing_quote(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size();) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (!found) break;
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        at = quote + 1;
    }
    return std::string_view::npos;
}

}  // namespace zarvo::wire
