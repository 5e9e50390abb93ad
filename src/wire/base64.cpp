/*
 * Converts bytes to padded base64 and back by packing three bytes into one 24-bit integer and
 * cutting it into four 6-bit values, or the reverse. Decoding looks each character up through
 * sextet, whose -1 turns the whole result into nullopt.
 */
#include "wire/base64.hpp"

#include <cstdint>

namespace zarvo::wire {

std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Unsigned, so a byte of 0x80 or more is not sign-extended into the higher bits of the group.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Rounds up to whole groups (4 bytes give 8 characters) and prefills with '=', so the tail
    // below only overwrites what it needs.
    std::string out((n + 2) / 3 * 4, '=');
    char* o = out.data();
    std::size_t i = 0;
    // Whole groups of three bytes first, with no branch per byte.
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    // One leftover byte writes two characters and two write three: "M" (0x4D) becomes "TQ==".
    if (i < n) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (i + 1 < n) v |= std::uint32_t(in[i + 1]) << 8;
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        if (i + 1 < n) *o++ = alphabet[(v >> 6) & 63];
    }
    return out;
}

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' passes only in the counted padding places of the last group; elsewhere sextet
            // rejects it, so "TQ=a" and "====" fail.
            if (last && c == '=' && k >= 4 - padding) {
                v <<= 6;
                continue;
            }
            const int s = sextet(c);
            if (s < 0) return std::nullopt;
            v = (v << 6) | std::uint32_t(s);
        }
        out.push_back(char((v >> 16) & 0xff));
        // Padding shortens only the last group: "TQ==" yields one byte.
        if (!last || padding < 2) out.push_back(char((v >> 8) & 0xff));
        if (!last || padding < 1) out.push_back(char(v & 0xff));
    }
    return out;
}

}  // namespace zarvo::wire
