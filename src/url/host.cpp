/*
 * Turns the host part of a URL into its normal text by one of three routes: bracketed IPv6, opaque
 * text or domain. Brackets are tested first and so apply to opaque hosts too. A domain is decoded
 * and mapped to ASCII before it is checked, and may still end up as an IPv4 address.
 */
#include "url/host.hpp"

#include "url/code_points.hpp"
#include "url/ip_address.hpp"
#include "url/percent_encoding.hpp"

namespace zarvo::url::detail {
namespace {

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case U' ':
    case U'#':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'@':
    case U'[':
    case U'\\':
    case U']':
    case U'^':
    case U'|': return true;
    default: return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return std::nullopt;
        const auto address = parse_ipv6(decode_utf8(input.substr(1, input.size() - 2)));
        if (!address) return std::nullopt;
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (is_opaque) {
        const std::u32string code_points = decode_utf8(input);
        for (char32_t c : code_points) {
            // A percent sign is not in this set, so it is accepted here although a domain may not
            // contain one.
            if (is_forbidden_host_code_point(c)) return std::nullopt;
        }
        std::string out;
        for (char32_t c : code_points) append_percent_encoded(out, c, EncodeSet::c0_control);
        return out;
    }
    // Percent-decoding can produce arbitrary bytes; the trip through code points replaces
    // ill-formed ones with U+FFFD, so the mapping receives valid UTF-8.
    const std::string domain = encode_utf8(decode_utf8(url::percent_decode(input)));
    const auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    // Checked after decoding and mapping, which can bring forbidden characters to light: "a%2Fb"
    // has become "a/b" by now and fails.
    for (unsigned char c : *ascii) {
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    }
    // A numeric last label rules out a name, so "1.2.3.4.5" fails instead of passing as a domain.
    if (ends_in_a_number(*ascii)) {
        const auto address = parse_ipv4(*ascii);
        if (!address) return std::nullopt;
        return serialize_ipv4(*address);
    }
    return ascii;
}

}  // namespace zarvo::url::detail
