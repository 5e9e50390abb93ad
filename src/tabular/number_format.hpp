#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tabular/date_serial.hpp"
#include "tabular/decimal_digits.hpp"

namespace zarvo::tabular {

/// One piece of a number-format section, in the order the format code writes it.
enum class TokenKind : uint8_t {
    literal,
    digit,  // 0, # or ? with its role
    decimal_point,
    percent,
    exponent,  // E+ / E- (text holds "E+" or "E-")
    fraction_slash,
    general,
    text,  // @
    year,
    month,
    month_name,
    day,
    day_name,
    hour,
    minute,
    second,
    subsecond,
    am_pm,
    elapsed_hours,
    elapsed_minutes,
    elapsed_seconds,
    comma,  // resolved while parsing into grouping or scaling; never left in a section
};

enum class DigitRole : uint8_t { integer, fraction, exponent, numerator, denominator };

struct FormatToken {
    TokenKind kind = TokenKind::literal;
    char digit = 0;  // '0', '#' or '?'
    DigitRole role = DigitRole::integer;
    uint8_t width = 0;  // letters of a date part, digits of a subsecond part
    std::string text;   // literal text; "AM/PM" or "A/P" as written
};

enum class SectionKind : uint8_t { number, general, date, text };

struct FormatCondition {
    enum class Op : uint8_t { less, less_equal, greater, greater_equal, equal, not_equal } op;
    double value;
    bool matches(double v) const;
};

struct FormatSection {
    std::vector<FormatToken> tokens;
    SectionKind kind = SectionKind::number;
    std::optional<FormatCondition> condition;
    bool grouping = false;
    int scale_thousands = 0;
    int percent = 0;
    int integer_digits = 0, fraction_digits = 0, exponent_digits = 0;
    bool fraction = false;
    int numerator_digits = 0, denominator_digits = 0;
    int64_t fixed_denominator = 0;
    bool has_integer_part = false;  // a fraction with a whole-number part
    int subsecond_digits = 0;
};

/// A parsed format code: up to four sections (positive; negative; zero; text).
struct NumberFormat {
    std::vector<FormatSection> sections;
    int text_section = -1;
    bool is_date() const;
};

/// Parses an Excel format code. Unknown pieces become literal text, so parsing never fails.
NumberFormat parse_number_format(std::string_view code);

/// Appends the display text of a number under `format` to `out`.
void render_number(const NumberFormat& format, double value, DateSystem dates, std::string& out);

/// Appends what General shows for a positive number of at most 15 significant digits, given as
/// those digits, when its shortest decimal form is longer than General's eleven characters.
void append_general_digits(const DecimalDigits& digits, std::string& out);

/// Appends the display text of a text value under `format` to `out`.
void render_text(const NumberFormat& format, std::string_view text, std::string& out);

/// The format code of a built-in number format id, or an empty view for ids with no code of their own.
std::string_view builtin_format_code(uint32_t id);

}  // namespace zarvo::tabular
