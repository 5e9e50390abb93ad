/*
 * Recognises, reads and writes IPv4 addresses in the loose forms that URLs allow. Text is cut at
 * the dots, each part is read in the base its prefix names, and the parts are packed into 32 bits
 * with the last one filling all the bytes left over. ends_in_a_number decides whether a host must
 * be an address at all, and may say yes to text that parse_ipv4 then refuses.
 */
#include <vector>

#include "url/code_points.hpp"
#include "url/ip_address.hpp"

namespace zarvo::url::detail {
namespace {

// Large enough to tell any valid part from an overflowing one without wrapping.
constexpr std::uint64_t saturated = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix is removed before the digits are read, so a bare "0x" has none left and counts as
    // 0. A single "0" is too short for either prefix and stays decimal.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char ch : text) {
        unsigned digit;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<unsigned>(ch - '0');
        } else if (radix == 16 && is_ascii_hex_digit(static_cast<unsigned char>(ch))) {
            digit = static_cast<unsigned>((ch | 0x20) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // Once clamped, the value stays at 2^40 however many digits follow, which is above the
        // highest limit in parse_ipv4, 2^32.
        if (value > saturated) value = saturated;
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." still ends in a number; a lone empty part does
    // not count as one.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Digits alone suffice, even if they form no valid number: "08" is bad octal, but it must lead
    // to a failed address and not to a domain name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    auto parts = split_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last part covers the bytes that the others leave: with three parts the limit is 1 << 16,
    // so "1.2.3" is accepted and means 1.2.0.3. The count is between 1 and 4 here, which keeps the
    // shift between 8 and 32.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        // The first part goes to the top byte: "127.1" gives (127 << 24) + 1, that is 127.0.0.1.
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out.push_back('.');
    }
    return out;
}

}  // namespace zarvo::url::detail
