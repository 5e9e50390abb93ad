#pragma once
// Host parsing: bracketed IPv6, opaque hosts of non-special schemes, and domains (through
// UTS #46 mapping and Punycode) that may turn out to be IPv4 addresses.
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::url::detail {

// Parses a host text (UTF-8, still percent-encoded) into its serialisation; nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// A domain's ASCII form as URLs require it (UTS #46 ToASCII, lenient), nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace zarvo::url::detail
