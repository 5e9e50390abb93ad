/*
 * Joins a name's words in one pass, dropping separators and flagging the next character as a word
 * start.
 */
#include "wire/names.hpp"

namespace zarvo::wire {

std::string lower_camel_case(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool word_start = false;
    for (const char c : name) {
        if (c == '_' || c == '-') {
            word_start = true;
            continue;
        }
        // Leading separators capitalise nothing ("_foo" gives "foo"); a digit uses up the flag
        // ("a_1b" gives "a1b").
        if (word_start && !out.empty() && c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        } else {
            out.push_back(c);
        }
        word_start = false;
    }
    return out;
}

}  // namespace zarvo::wire
