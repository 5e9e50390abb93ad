#pragma once
// "*" (any run of characters) and "?" (one character) over one text, with the caller's notion of
// equal characters; shared by the file scope (within a path component) and the opener's URLs.

#include <string_view>

namespace zarvo::host {

template <class Equal>
bool wildcard_match(std::string_view pattern, std::string_view text, bool question_mark, Equal equal) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] != '*' &&
            ((question_mark && pattern[p] == '?') || equal(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace zarvo::host
