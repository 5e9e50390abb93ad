/*
 * Makes secrets of 64 lowercase hex digits from 32 random bytes and compares them without
 * revealing where they differ.
 */
#include "host/secret.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace zarvo::host {

std::string fresh_secret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for a secret");
    static constexpr char digits[] = "0123456789abcdef";
    std::string secret;
    secret.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        // High half first: byte 0x3f gives "3", then "f".
        secret += digits[b >> 4];
        secret += digits[b & 15];
    }
    return secret;
}

bool same_secret(std::string_view given, std::string_view expected) {
    // Sizes are compared first because CRYPTO_memcmp reads the same length from both.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace zarvo::host
