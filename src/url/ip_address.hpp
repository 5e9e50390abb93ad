#pragma once
// IPv4 and IPv6 host addresses: the lenient forms URLs accept, and their canonical text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::url::detail {

enum class Ipv4Outcome { not_ipv4, failure };

// True when the last label of a domain is a number, so the domain must be read as IPv4.
bool ends_in_a_number(std::string_view domain);

// Parses the IPv4 forms of URLs ("127.1", "0x7f.1", "017700000001"); nothing on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses the text between the brackets of an IPv6 host; nothing on failure.
std::optional<Ipv6Address> parse_ipv6(std::u32string_view text);
// The compressed lower-case form, without brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace zarvo::url::detail
