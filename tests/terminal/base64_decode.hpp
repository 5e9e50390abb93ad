#pragma once
// Test-side decoder of the "output" notices' data; the core only ever encodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvo::testing {

/// Standard padded base64 to bytes; a character outside the alphabet fails the test.
inline std::string base64_decode(const std::string& text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const auto v = alphabet.find(c);
        if (v == std::string_view::npos) ADD_FAILURE() << "not base64: " << text;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace zarvo::testing
