/*
 * Computes a keyed 64-bit hash of a byte string. Whole eight-byte words are absorbed into a
 * four-word state, then one last word made of the leftover bytes and the length, and after the
 * final rounds the four words are folded into one by xor.
 */
#include "kernels/siphash.hpp"

#include <bit>
#include <cstring>

namespace zarvo::kernels {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Building the word byte by byte gives the same value on machines of either byte order and needs
// no alignment. `n` must not exceed 8, or the shift would pass the word's width; 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view bytes) {
    State s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
            key1 ^ 0x7465646279746573ULL};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) s.absorb(load_le(data + i, 8));
    // At most 7 bytes are left over, so the top byte is free for the length modulo 256. For 11
    // bytes, `full` is 8, three bytes fill bits 0 to 23 and 11 goes into bits 56 to 63.
    std::uint64_t last =
        load_le(data + full, bytes.size() - full) | (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56);
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace zarvo::kernels
