/*
 * Checks, repairs and encodes UTF-8. sequence_at() holds the rules for one sequence, and both the
 * validation and the single-step decoder go through it, so they agree on what is ill-formed and
 * how long it is. valid_utf8_prefix() alternates between fast ASCII runs and single sequences;
 * append_utf8_lossy() copies each valid prefix and puts one replacement after it until the input
 * is used up.
 */
#include "wire/utf8.hpp"
#include "wire/utf8_sequence.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarvo::wire {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at p, or 0 with `bad` set to the length of its maximal
// subpart (the bytes that one U+FFFD replaces).
std::size_t sequence_at(const unsigned char* p, std::size_t n, std::size_t& bad) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // Bounds for the second byte only. E0 and F0 raise the lower one to exclude overlong forms, ED
    // lowers the upper one to exclude surrogates, and F4 lowers it to stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned char lower = k == 1 ? lo : 0x80;
        const unsigned char upper = k == 1 ? hi : 0xBF;
        // At this point k bytes have been accepted, so k is the length to replace. E2 82 41 fails
        // at k = 2 and leaves 41 to be read on its own; E0 80 fails at k = 1. Running out of input
        // counts as a wrong byte.
        if (k >= n || p[k] < lower || p[k] > upper) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

std::size_t ascii_run(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two vectors a step: a large body (a language server's megabyte message) is checked at memory speed.
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        // The mask gathers the top bit of each byte, so non-zero means a byte of 0x80 or more
        // somewhere in these 32. The narrower loops below then find its exact place.
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
    }
#endif
    while (i + 8 <= n) {
        std::uint64_t word;
        // memcpy reads eight bytes at any alignment without breaking the aliasing rules.
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

}  // namespace

Utf8Sequence utf8_sequence_at(std::string_view text) {
    std::size_t bad = 0;
    const std::size_t length = sequence_at(reinterpret_cast<const unsigned char*>(text.data()), text.size(), bad);
    return length ? Utf8Sequence{length, true} : Utf8Sequence{bad, false};
}

void append_code_point(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC takes this branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t valid_utf8_prefix(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        i += ascii_run(p + i, n - i);
        if (i == n) break;
        std::size_t bad = 0;
        const std::size_t len = sequence_at(p + i, n - i, bad);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

void append_utf8_lossy(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t good = valid_utf8_prefix(text.substr(i));
        out.append(text.data() + i, good);
        i += good;
        if (i == n) break;
        std::size_t bad = 0;
        // Only `bad` matters here: the prefix stopped at i, so the sequence is known to be
        // ill-formed. `bad` is at least 1, which keeps the loop moving.
        sequence_at(p + i, n - i, bad);
        out.append(replacement);
        i += bad;
    }
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    // Enough for valid text; a single bad byte becomes three, so repaired text may still grow.
    out.reserve(text.size());
    append_utf8_lossy(out, text);
    return out;
}

}  // namespace zarvo::wire
