#pragma once
// One step of a UTF-8 decoder by the same rules as the validation and repair in utf8.hpp, for a
// caller that turns the text into code points, and the encoder of one code point.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo::wire {

/// The sequence that begins a non-empty `text`: its length in bytes and whether it is well
/// formed; an ill-formed one's length is its maximal subpart, the bytes one U+FFFD replaces.
struct Utf8Sequence {
    std::size_t length;
    bool well_formed;
};
Utf8Sequence utf8_sequence_at(std::string_view text);

/// Appends the UTF-8 form of the code point `c` (one to four bytes) to `out`.
void append_code_point(std::string& out, char32_t c);

}  // namespace zarvo::wire
