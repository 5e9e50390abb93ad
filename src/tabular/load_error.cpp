/*
 * Renders a load error's text once, while the exception is built: the kind's name, then the
 * message quoted and escaped in parentheses, handed to the base class.
 */
#include "tabular/load_error.hpp"

#include <cstdio>

namespace zarvo::tabular {
namespace {

const char* kind_name(LoadErrorKind kind) {
    switch (kind) {
    case LoadErrorKind::io: return "IO";
    case LoadErrorKind::zip: return "Zip";
    case LoadErrorKind::xml: return "Xml";
    case LoadErrorKind::workbook: return "Workbook";
    case LoadErrorKind::not_implemented: return "NotImplemented";
    }
    // Reached only by a value outside the enumerators.
    return "Workbook";
}

}  // namespace

std::string quoted_debug_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        // As an unsigned value a byte of 0x80 or more is not below 0x20, so UTF-8 text passes
        // through unescaped.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\0': out.append("\\0"); break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out.append(buf);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
    return out;
}

LoadError::LoadError(LoadErrorKind kind, std::string_view message)
    : TableError(std::string(kind_name(kind)) + "(" + quoted_debug_text(message) + ")"), kind_(kind) {}

}  // namespace zarvo::tabular
