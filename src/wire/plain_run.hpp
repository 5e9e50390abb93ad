#pragma once
// The bytes JSON text treats apart inside a string: '"', '\' and the control characters. Both the
// writer (which escapes them) and the quick reader (which stops at them) cross the long plain runs
// between them sixteen bytes at a time (eight where SSE2 is missing), so a large string (a whole
// document, a kernel's output) goes at memory speed.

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

/// Whether any of the eight bytes in `word` is past ASCII (a byte of a multi-byte sequence).
inline bool word_has_non_ascii(std::uint64_t word) { return (word & 0x8080808080808080) != 0; }

/// The length of the start of `text` that holds none of those bytes; with `ascii_only`, nor a byte
/// past ASCII, which the writer stops at to check the sequence as it copies.
template <bool ascii_only = false>
inline std::size_t plain_run(std::string_view text) {
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    const __m128i space = _mm_set1_epi8(0x20);
    for (; text.size() - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        // Compared as signed, the bytes past ASCII are below the space too.
        const __m128i control =
            ascii_only ? _mm_cmplt_epi8(bytes, space) : _mm_cmpeq_epi8(_mm_min_epu8(bytes, below_space), bytes);
        const __m128i special =
            _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (const int mask = _mm_movemask_epi8(special); mask != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#else
    for (std::uint64_t word; text.size() - at >= 8; at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if (word_has_special(word) || (ascii_only && word_has_non_ascii(word))) break;
    }
#endif
    while (at < text.size() && !is_special(text[at]) && !(ascii_only && static_cast<unsigned char>(text[at]) >= 0x80)) {
        ++at;
    }
    return at;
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
