#include "kernel/client/lenient_json.hpp"

#include "wire/utf8.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>

#include <boost/system/system_error.hpp>

namespace zarvo::kernel {
namespace {

// The longest text parsed by the parser a thread keeps.
constexpr std::size_t kept_parser_limit = 64 * 1024;

// Kernel payloads (widget state, nested display data) go deeper than the parser's default.
boost::json::parse_options kernel_parse_options() {
    boost::json::parse_options options;
    options.max_depth = 10000;
    return options;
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

boost::json::value parse_lenient_json(std::string_view text) {
    static const boost::json::parse_options options = kernel_parse_options();
    boost::system::error_code error;
    boost::json::value value;
    if (text.size() < kept_parser_limit) {
        // A parser per thread, kept, so a message's small frames do not each allocate its working
        // stack; the stack grows with what it parses, so large texts get a parser of their own.
        thread_local boost::json::parser parser({}, options);
        parser.reset();
        parser.write(text, error);
        if (!error) return parser.release();
    } else {
        value = boost::json::parse(text, error, {}, options);
        if (!error) return value;
    }
    std::string repaired = repair_surrogate_escapes(wire::utf8_lossy(text));
    if (repaired == text) throw boost::system::system_error(error);
    boost::system::error_code second;
    value = boost::json::parse(repaired, second, {}, options);
    if (second) throw boost::system::system_error(second);
    return value;
}

}  // namespace zarvo::kernel
