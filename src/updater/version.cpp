/*
 * Parses version text into three numbers and a list of pre-release identifiers, and orders two
 * such values. Parsing cuts from the right, first the build part and then the pre-release, so that
 * what remains must be exactly three numbers. The comparison relies on the parser having refused
 * leading zeros, which lets it order long digit strings without converting them.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace zarvo::updater {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value beyond 64 bits makes from_chars report an error and gives nothing, as does empty text.
std::optional<std::uint64_t> number(std::string_view s) {
    // A leading zero is not allowed in a numeric part.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Yields at least one part and keeps empty ones, so "1..2" gives "1", "" and "2" and the callers
// can refuse the gap.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool identifier_ok(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

int compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Without leading zeros the longer number is the larger: "9" comes before "10", which a
        // plain text comparison would reverse. At equal length, text order is numeric order.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    // A numeric identifier ranks below one with letters or hyphens.
    if (a_num != b_num) return a_num ? -1 : 1;
    return a.compare(b);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen must not
    // start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.')) {
            if (!identifier_ok(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    Version version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            // "1.0.0-01" is refused for its leading zero, while "1.0.0-0a" passes because that
            // identifier is not all digits.
            if (!identifier_ok(id) || (all_digits(id) && !number(id))) return std::nullopt;
            version.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]);
    auto minor = number(core[1]);
    auto patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_versions(const Version& a, const Version& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal numbers, the version without identifiers is the release and ranks higher:
    // 1.0.0-beta comes before 1.0.0.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        if (int c = compare_identifiers(a.pre[i], b.pre[i]); c != 0) return c < 0 ? -1 : 1;
    }
    // When the shared identifiers are equal, the longer list wins, so 1.0.0-beta comes before
    // 1.0.0-beta.1.
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace zarvo::updater
