#include "link_metadata/unicode_trim.hpp"

#include <array>

namespace zarvo::link_metadata {
namespace {

// The UTF-8 forms of the White_Space characters above ASCII.
constexpr std::array<std::string_view, 18> wide_white_space = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F"};
constexpr std::string_view ideographic_space = "\u3000";

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the White_Space character at the front (or back) of `text`, else 0.
std::size_t white_space_at(std::string_view text, bool at_back) {
    if (text.empty()) return 0;
    if (is_ascii_white_space(at_back ? text.back() : text.front())) return 1;
    const auto ends_with = [&](std::string_view w) { return at_back ? text.ends_with(w) : text.starts_with(w); };
    for (std::string_view w : wide_white_space) {
        if (ends_with(w)) return w.size();
    }
    return ends_with(ideographic_space) ? ideographic_space.size() : 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    while (std::size_t n = white_space_at(text, false)) text.remove_prefix(n);
    while (std::size_t n = white_space_at(text, true)) text.remove_suffix(n);
    return text;
}

}  // namespace zarvo::link_metadata
