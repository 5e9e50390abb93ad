#pragma once
// ASCII case folding, as HTTP compares header names and HTML its tag names and some attribute values.

#include <algorithm>
#include <string_view>

namespace zarvo::link_metadata {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Whether `text` holds `word` at `at`, in any case.
inline bool iequals_at(std::string_view text, std::size_t at, std::string_view word) {
    return at + word.size() <= text.size() && iequals(text.substr(at, word.size()), word);
}

}  // namespace zarvo::link_metadata
