#pragma once

#include <string>

namespace zarvo::tabular {

/// A non-negative number as at most 15 significant decimal digits, the precision a spreadsheet
/// shows: value = 0.digits × 10^point. Rounding on these digits goes half away from zero, so 2.5
/// shows as 3 and 1.005 as 1.01 although neither is exact in binary.
struct DecimalDigits {
    std::string digits;  // no leading or trailing zeros; empty for zero
    int point = 0;

    static DecimalDigits of(double magnitude);
    /// Rounds to `places` digits after the decimal point (negative: to tens, hundreds...).
    void round_to(int places);
    /// Rounds to `count` significant digits.
    void round_significant(int count);
    /// The whole-number digits ("" for values below 1).
    std::string integer_digits() const;
    /// Exactly `places` digits after the point, zero-padded.
    std::string fraction_digits(int places) const;
};

}  // namespace zarvo::tabular
