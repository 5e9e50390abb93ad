/*
 * Makes a UUID by drawing 16 bytes from the kernel, fixing the version and variant bits, and
 * printing them as hex.
 */
#include "wire/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zarvo::wire {
namespace {

void fill_random(std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // getrandom may deliver fewer bytes than asked, so the loop requests the rest. An
        // interrupted call is simply repeated.
        const ssize_t got = ::getrandom(data + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace

std::string random_uuid() {
    std::array<std::uint8_t, 16> bytes;
    fill_random(bytes.data(), bytes.size());
    // The mask keeps the low four bits: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hex[bytes[i] >> 4]);
        text.push_back(hex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace zarvo::wire
