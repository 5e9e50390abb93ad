/*
 * Keeps a magnitude as decimal text and rounds and splits that text instead of the binary value.
 * The digits come from a printed scientific form, both public rounding methods go through one
 * helper that counts digits from the front, and trimming restores the rule of no outer zeros after
 * each change.
 */
#include "tabular/decimal_digits.hpp"

#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace zarvo::tabular {
namespace {

// A dropped leading zero moves the point, a trailing one does not: "0050" with point 4 becomes "5"
// with point 2, still 50.
void trim(DecimalDigits& d) {
    size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
    d.digits.erase(0, lead);
    d.point -= static_cast<int>(lead);
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.point = 0;
}

// A keep of 0 can still round up: 0.7 is "7" with point 0 and becomes "1" with point 1. Below 0
// the value is under a tenth of the unit, so it is zero.
void round_keep(DecimalDigits& d, int keep) {
    if (keep >= static_cast<int>(d.digits.size())) return;
    if (keep < 0) {
        d.digits.clear();
        d.point = 0;
        return;
    }
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        // Nines carry leftward: 9.96 to one place goes from "99" to "00", then "100" with point 2,
        // trimmed to "1", which is 10.
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        } else
            ++d.digits[static_cast<size_t>(i)];
    }
    trim(d);
}

}  // namespace

DecimalDigits DecimalDigits::of(double magnitude) {
    DecimalDigits d;
    // Written as a negation so that NaN also ends up as zero.
    if (!(magnitude > 0) || !std::isfinite(magnitude)) return d;
    char buf[48];
    // The shortest round-trip form is exact for every value typed with 15 digits or fewer, and much
    // cheaper than a fixed-precision print; longer forms are rounded to 15 digits.
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = text.find('e');
    size_t mantissa_digits = e - (e > 1 ? 1 : 0);
    if (mantissa_digits > 15) {
        const int n = std::snprintf(buf, sizeof buf, "%.14e", magnitude);
        text = std::string_view(buf, static_cast<size_t>(n));
        e = text.find('e');
    }
    d.digits.reserve(16);
    d.digits.push_back(text[0]);
    if (e > 2) d.digits.append(text.data() + 2, e - 2);
    int exponent = 0;
    // from_chars takes a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    d.point = exponent + 1;
    trim(d);
    return d;
}

void DecimalDigits::round_to(int places) { round_keep(*this, point + places); }

void DecimalDigits::round_significant(int count) { round_keep(*this, count); }

std::string DecimalDigits::integer_digits() const {
    if (point <= 0) return {};
    std::string out = digits.substr(0, static_cast<size_t>(point));
    if (static_cast<int>(out.size()) < point) out.append(static_cast<size_t>(point) - out.size(), '0');
    return out;
}

std::string DecimalDigits::fraction_digits(int places) const {
    std::string out;
    out.reserve(static_cast<size_t>(places > 0 ? places : 0));
    for (int i = 0; i < places; ++i) {
        // 0.05 is "5" with point -1, so two places read positions -1 and 0 and give "05".
        const int at = point + i;
        out.push_back(at >= 0 && at < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(at)] : '0');
    }
    return out;
}

}  // namespace zarvo::tabular
