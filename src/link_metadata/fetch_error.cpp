/*
 * Builds the one-line texts that fetch failures show. A status text is composed first, from the
 * code and a reason phrase, and can then be handed to the error's constructor, which fixes the
 * whole message at once and keeps the kind beside it for callers that branch on it.
 */
#include "link_metadata/fetch_error.hpp"

namespace zarvo::link_metadata {
namespace {

std::string_view kind_text(FetchErrorKind kind) {
    switch (kind) {
    case FetchErrorKind::builder: return "builder error";
    case FetchErrorKind::request: return "error sending request";
    case FetchErrorKind::redirect: return "error following redirect";
    case FetchErrorKind::client_status: return "HTTP status client error";
    case FetchErrorKind::server_status: return "HTTP status server error";
    case FetchErrorKind::body: return "error decoding response body";
    }
    return "error";
}

// A client_status error with status "404 Not Found" and URL U reads "HTTP status client error (404
// Not Found) for url (U)"; an absent part drops out with its brackets.
std::string display_text(FetchErrorKind kind, const std::optional<std::string>& url,
                         const std::optional<std::string>& status) {
    std::string text(kind_text(kind));
    if (status) text += " (" + *status + ")";
    if (url) text += " for url (" + *url + ")";
    return text;
}

std::string escape_phrase(std::string_view phrase) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Taken as unsigned so that bytes from 0x80 up give valid indexes into hex: the byte 0xC3
    // becomes \xc3.
    for (unsigned char c : phrase) {
        switch (c) {
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 0x20 && c <= 0x7E) {
                out.push_back(static_cast<char>(c));
            } else {
                out += "\\x";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            }
        }
    }
    return out;
}

}  // namespace

FetchError::FetchError(FetchErrorKind kind, std::optional<std::string> url, std::optional<std::string> status)
    : std::runtime_error(display_text(kind, url, status)), kind_(kind) {}

std::string status_display(int code, std::string_view sent_phrase) {
    const auto standard = standard_reason_phrase(code);
    std::string phrase;
    // For a code with no standard phrase the comparison is with an empty optional, which differs
    // from any text, so a non-empty sent phrase is used.
    if (!sent_phrase.empty() && sent_phrase != standard) {
        phrase = escape_phrase(sent_phrase);
    } else {
        phrase = standard.value_or("<unknown status code>");
    }
    return std::to_string(code) + " " + phrase;
}

}  // namespace zarvo::link_metadata
