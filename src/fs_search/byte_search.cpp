/*
 * Searches and counts bytes sixteen at a time with SSE2, then finishes the remainder one position
 * at a time so that no load reaches past the end of the text. Both functions work on raw bytes and
 * know nothing of characters.
 */
#include "fs_search/byte_search.hpp"

#include <emmintrin.h>

#include <cstring>

namespace zarvo::fs_search {

std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
    constexpr auto npos = std::string_view::npos;
    if (from > hay.size()) return npos;
    const std::size_t n = needle.size();
    const char* h = hay.data();
    const std::size_t size = hay.size();
    // An empty needle matches at once, even at the very end of the text.
    if (n == 0) return from;
    // Written as a subtraction because the check above ensures it cannot wrap, while from + n
    // could.
    if (n > size - from) return npos;
    if (n == 1) {
        const void* p = std::memchr(h + from, needle[0], size - from);
        return p == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(p) - h);
    }
    // Compare the needle's first and last bytes at sixteen positions at once, then check the
    // middle only where both agree.
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    std::size_t i = from;
    // The second load ends at i + n - 1 + 16: a needle of 3 bytes needs 18 bytes from i on.
    for (; i + n - 1 + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            // The lowest set bit is the earliest position, so the first hit confirmed is the
            // leftmost. For a needle of 2 bytes the middle is empty and compares equal.
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(h + i + bit + 1, needle.data() + 1, n - 2) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
    for (; i + n <= size; ++i)
        if (h[i] == needle[0] && h[i + n - 1] == needle[n - 1] && std::memcmp(h + i + 1, needle.data() + 1, n - 2) == 0)
            return i;
    return npos;
}

std::size_t count_line_feeds(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t count = 0;
    std::size_t i = 0;
    const __m128i nl = _mm_set1_epi8('\n');
    while (i + 16 * 255 <= size) {
        // Byte counters in lanes overflow after 255 steps, so sum them up per block.
        __m128i acc = _mm_setzero_si128();
        // An equal byte compares to 0xFF, which is -1, so subtracting it adds one to its lane.
        for (int k = 0; k < 255; ++k, i += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), nl));
        // Adds up each half's eight counters, at most 8 * 255 = 2040, so the low 16 bits of each
        // half hold the whole sum.
        const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
        count +=
            static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
    for (; i + 16 <= size; i += 16)
        count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), nl)))));
    for (; i < size; ++i) count += p[i] == '\n';
    return count;
}

}  // namespace zarvo::fs_search
