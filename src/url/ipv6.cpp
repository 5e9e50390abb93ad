/*
 * Converts between the text of an IPv6 address, without square brackets, and its eight 16-bit
 * pieces. Parsing walks the text once, filling pieces from the left and noting where "::" stood,
 * then moves what followed it to the right end. Serialising goes the other way and shortens one
 * run of zeros. The two share no state, and text that breaks the grammar gives nullopt, not a
 * partial address.
 */
#include "url/code_points.hpp"
#include "url/ip_address.hpp"

namespace zarvo::url::detail {

std::optional<Ipv6Address> parse_ipv6(std::u32string_view in) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t k) -> char32_t { return k < in.size() ? in[k] : U'\0'; };
    const auto end = [&] { return p >= in.size(); };

    if (at(p) == U':') {
        if (at(p + 1) != U':') return std::nullopt;
        p += 2;
        // The gap stands for at least one zero piece, so `compress` is the index of the first
        // piece after it.
        compress = ++piece;
    }
    while (!end()) {
        // With eight pieces filled, more text would write past the end of the address.
        if (piece == 8) return std::nullopt;
        if (at(p) == U':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && !end() && is_ascii_hex_digit(at(p))) {
            const char32_t c = at(p);
            value = value * 16 + (is_ascii_digit(c) ? c - U'0' : (c | 0x20) - U'a' + 10);
            ++p, ++length;
        }
        if (at(p) == U'.' && !end()) {
            if (length == 0) return std::nullopt;
            // The digits just read as hex are really the first decimal number, so go back and read
            // them in base ten.
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (!end()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == U'.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (end() || !is_ascii_digit(at(p))) return std::nullopt;
                while (!end() && is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - U'0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share one piece: "192.168" gives 192 * 256 + 168 = 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (!end() && at(p) == U':') {
            ++p;
            // A single colon promises another piece, so "1:" fails, while "1::" passes because its
            // second colon is still unread.
            if (end()) return std::nullopt;
        } else if (!end()) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // For "1::2", `compress` is 2 and `piece` is 3, so one swap exchanges address[2] with
        // address[7] and leaves zeros between.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece, --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a lone zero piece from being compressed.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // Past the start, the piece before has already written one of the two colons.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        unsigned v = address[i];
        do {
            piece.insert(piece.begin(), hex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += piece;
        if (i != 7) out.push_back(':');
    }
    return out;
}

}  // namespace zarvo::url::detail
