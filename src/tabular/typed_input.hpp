#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tabular/decimal_digits.hpp"

namespace zarvo::tabular {

/// What a text typed into a cell becomes.
enum class InputKind : uint8_t { number, text, bool_, error, formula };

struct TypedInput {
    InputKind kind = InputKind::text;
    double number = 0;      // number; bool_ as 0 or 1
    std::string_view text;  // text (without a leading apostrophe), error (as typed), formula
    std::string format;     // number format the input implies; empty for General
};

/// Reads `input` as a user typing it into a cell of an "en" workbook would have it read: numbers
/// with signs, parentheses, thousands separators, exponents, percent and dollar signs; times;
/// dates in month-day-year or year-month-day order and with month names (a date without a year
/// falls in `current_year`); TRUE and FALSE; error values; "=" formulas; a leading apostrophe
/// forces text. The views in the result point into `input`.
TypedInput read_typed_input(std::string_view input, int current_year, bool date1904);

/// Whether `input` is a number that General shows exactly as typed (an optional minus, no
/// superfluous zeros, at most eleven characters besides the sign), so that reading and rendering
/// it can be skipped.
bool shows_as_typed(std::string_view input);

/// What General shows for `input` when that is `input` itself or `input` less the zeros ending
/// its fraction (and the point, when nothing else follows it): "1.50" shows as "1.5", "-7.0" as
/// "-7". None for any other input, which must be read and rendered.
std::optional<std::string_view> shown_as_typed(std::string_view input);

/// The digits of `input` when it is a non-zero number typed as plain decimal digits (an optional
/// minus, digits, at most one point) with at most 15 significant digits, whose shortest form is
/// too long for General to show as typed; `negative` tells its sign. The digits are what the
/// number read from `input` has, so General can be rendered from them without reading it.
std::optional<DecimalDigits> long_decimal_digits(std::string_view input, bool& negative);

}  // namespace zarvo::tabular
