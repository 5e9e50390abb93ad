#pragma once
// The bytes JSON text treats apart inside a string: '"', '\' and the control characters. Both the
// writer (which escapes them) and the quick reader (which stops at them) cross the long plain runs
// between them eight bytes at a time, so a large string (a whole document) goes at memory speed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

/// The length of the start of `text` that holds none of those bytes.
inline std::size_t plain_run(std::string_view text) {
    std::size_t at = 0;
    for (std::uint64_t word; text.size() - at >= 8; at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if (word_has_special(word)) break;
    }
    while (at < text.size() && !is_special(text[at])) ++at;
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
