#pragma once

#include <string>
#include <string_view>

namespace zarvo::tabular {

/// The text a workbook's string stands for: writers put a character XML cannot carry (a carriage
/// return, a control character) as `_xHHHH_` with its UTF-16 code unit in hexadecimal, and a literal
/// `_x` sequence of that form with its underscore so written (`_x005F_`). Surrogate pairs become one
/// character; a lone surrogate becomes U+FFFD.
std::string decode_xstring(std::string_view text);

}  // namespace zarvo::tabular
