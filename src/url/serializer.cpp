/*
 * Writes a parsed URL back as text and holds the facts about special schemes that the parser also
 * relies on. serialize() joins the components in order and adds only their delimiters, since they
 * are stored already encoded.
 */
#include "url/url.hpp"

namespace zarvo::url {

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    // "file" is special too but has no port, so it falls through to none.
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string host_and_port(const Url& url) {
    std::string out = url.host.value_or("");
    if (url.port) out += ":" + std::to_string(*url.port);
    return out;
}

std::string serialize(const Url& url, bool exclude_fragment) {
    std::string out = url.scheme + ":";
    // Tests presence, not content: an empty host still writes the slashes.
    if (url.host) {
        out += "//";
        if (url.has_credentials()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += "@";
        }
        out += host_and_port(url);
    }
    if (const auto* opaque = std::get_if<std::string>(&url.path)) {
        out += *opaque;
    } else {
        const auto& segments = std::get<std::vector<std::string>>(url.path);
        // Without a host, a path starting with an empty segment would read back as a host.
        if (!url.host && segments.size() > 1 && segments[0].empty()) out += "/.";
        for (const auto& segment : segments) out += "/" + segment;
    }
    if (url.query) out += "?" + *url.query;
    if (url.fragment && !exclude_fragment) out += "#" + *url.fragment;
    return out;
}

}  // namespace zarvo::url
