#pragma once
// URLs as web browsers read them: parse a text, resolve a reference against a base, serialise.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvo::url {

// A parsed URL. Components are held already percent-encoded, exactly as they serialise.
struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    // The serialised host: a domain, dotted IPv4, bracketed IPv6, an opaque host, or empty.
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    // An opaque path (e.g. "mailto:x") is one string; a hierarchical path is its segments.
    std::variant<std::string, std::vector<std::string>> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }
    bool has_credentials() const { return !username.empty() || !password.empty(); }
};

// Parses `input` on its own, or as a reference resolved against `base` when one is given.
// Answers nothing when the text is not a URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The serialisation of `url` (its href); without the fragment when `exclude_fragment` is set.
std::string serialize(const Url& url, bool exclude_fragment = false);

// http, https, ws, wss, ftp and file: the schemes with hierarchical hosts and default ports.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host and port as the URL writes them ("example.com:8080", "[::1]").
std::string host_and_port(const Url& url);

// Replaces every "%" followed by two hex digits by the byte they name; other bytes stay.
std::string percent_decode(std::string_view text);

}  // namespace zarvo::url
