#include "kernel/client/lenient_json.hpp"

#include <boost/json/parse.hpp>

#include <boost/system/system_error.hpp>

namespace zarvo::kernel {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Kernel payloads (widget state, nested display data) go deeper than the parser's default.
boost::json::parse_options kernel_parse_options() {
    boost::json::parse_options options;
    options.max_depth = 10000;
    return options;
}

bool in_range(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// How many continuation bytes a lead byte takes, and the allowed range of the first one; zero for
// a byte that can never start a sequence.
int expected_continuations(unsigned char lead, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) return 1;
    if (lead == 0xE0) { low = 0xA0; return 2; }
    if (lead == 0xED) { high = 0x9F; return 2; }
    if (in_range(lead, 0xE1, 0xEF)) return 2;
    if (lead == 0xF0) { low = 0x90; return 3; }
    if (lead == 0xF4) { high = 0x8F; return 3; }
    if (in_range(lead, 0xF1, 0xF3)) return 3;
    return 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at text[i], or -1.
int escape_unit(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int digit = hex_value(text[k]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Rewrites unpaired surrogate escapes inside JSON strings as the escape of U+FFFD.
std::string repair_surrogate_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        int unit = escape_unit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            int next = escape_unit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.append("\\ufffd");
            i += 6;
            continue;
        }
        out.append(text.substr(i, 2));  // any other escape, kept whole so "\\" cannot end a string
        i += 2;
    }
    return out;
}

}  // namespace

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        unsigned char low = 0, high = 0;
        int needed = expected_continuations(lead, low, high);
        std::size_t j = i + 1;
        int taken = 0;
        while (taken < needed && j < text.size() &&
               in_range(static_cast<unsigned char>(text[j]), taken == 0 ? low : 0x80, taken == 0 ? high : 0xBF)) {
            ++j;
            ++taken;
        }
        if (needed > 0 && taken == needed) {
            out.append(text.substr(i, j - i));
        } else {
            out.append(replacement);
        }
        i = j;
    }
    return out;
}

boost::json::value parse_lenient_json(std::string_view text) {
    static const boost::json::parse_options options = kernel_parse_options();
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(text, error, {}, options);
    if (!error) return value;
    std::string repaired = repair_surrogate_escapes(repair_utf8(text));
    if (repaired == text) throw boost::system::system_error(error);
    boost::system::error_code second;
    value = boost::json::parse(repaired, second, {}, options);
    if (second) throw boost::system::system_error(second);
    return value;
}

}  // namespace zarvo::kernel
