/*
 * Turns the text typed into a cell into a value, its kind and the number format it implies. The
 * input is tried as a number, a time, a date with a time, a date, a boolean and an error value, in
 * that order, and stays text when none fits. The readers for numbers, times and dates accept a
 * text only as a whole, so a failed one leaves the input for the next. Two side routes judge plain
 * decimals from their characters alone, which lets a caller skip the full reading. Nothing is kept
 * between calls.
 */
#include "tabular/typed_input.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "tabular/ascii_case.hpp"
#include "tabular/date_serial.hpp"

namespace zarvo::tabular {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares ignoring ASCII case only; the sizes are compared first, so a prefix such as "tru" does
// not match "true".
bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A number with optional sign or parentheses, dollar sign, thousands separators, decimals,
// exponent and percent sign.
std::optional<TypedInput> read_number(std::string_view s) {
    // Signs and symbols are stripped first, then the digits are copied without commas into a
    // buffer for `from_chars`, which accepts neither commas nor a leading plus. The flags gathered
    // on the way choose the format at the end.
    bool negative = false, currency = false, percent = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = s.substr(1, s.size() - 2);
    }
    // Parentheses count as the sign, so "(5)" is -5 but "(-5)" is refused: its minus stays in
    // place and no digit is found there.
    bool sign_seen = negative;
    // The sign and the dollar sign may come in either order, at most once: "-$5" and "$-5" both
    // read as -5, while "--5" stops at the second minus and fails.
    for (;;) {
        if (s.empty()) return std::nullopt;
        if ((s[0] == '-' || s[0] == '+') && !sign_seen) {
            negative = s[0] == '-';
            sign_seen = true;
            s.remove_prefix(1);
        } else if (s[0] == '$' && !currency) {
            currency = true;
            s.remove_prefix(1);
        } else
            break;
    }
    if (!s.empty() && s.back() == '%') {
        percent = true;
        s.remove_suffix(1);
    }
    if (s.empty() || (currency && percent)) return std::nullopt;

    char buf[400];
    size_t n = 0;
    size_t i = 0, int_digits = 0, group = 0;
    bool commas = false;
    while (i < s.size() && (is_digit(s[i]) || s[i] == ',')) {
        if (s[i] == ',') {
            // Separators stand between groups of three digits.
            if (int_digits == 0 || (commas && group != 3) || (!commas && int_digits > 3)) return std::nullopt;
            commas = true;
            group = 0;
        } else {
            if (n + 1 >= sizeof buf) return std::nullopt;
            buf[n++] = s[i];
            ++int_digits;
            ++group;
        }
        ++i;
    }
    // The last group has no comma after it to check it, so "1,23" is refused here.
    if (commas && group != 3) return std::nullopt;
    size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        buf[n++] = '.';
        ++i;
        while (i < s.size() && is_digit(s[i]) && n + 1 < sizeof buf) {
            buf[n++] = s[i++];
            ++frac_digits;
        }
    }
    // Digits on one side of the point are enough: ".5" and "5." go on, a lone "." does not.
    if (int_digits + frac_digits == 0) return std::nullopt;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        exponent = true;
        buf[n++] = 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf[n++] = s[i++];
        const size_t start = i;
        while (i < s.size() && is_digit(s[i]) && n + 1 < sizeof buf) buf[n++] = s[i++];
        if (i == start) return std::nullopt;
    }
    // Characters left over mean that the text is not a number as a whole. An exponent goes with no
    // other decoration, so "1e5%" and "$1e5" are refused too.
    if (i != s.size() || (exponent && (percent || currency || commas))) return std::nullopt;
    double value = 0;
    auto res = std::from_chars(buf, buf + n, value);
    // A value outside the range of a double, such as "1e999", is refused and so ends up as text
    // instead of infinity.
    if (res.ec != std::errc() || res.ptr != buf + n || !std::isfinite(value)) return std::nullopt;
    TypedInput out;
    out.kind = InputKind::number;
    if (percent) value /= 100;
    out.number = negative ? -value : value;
    // Minus zero compares equal to zero, so this assignment replaces it and "-0" does not carry a
    // sign into rendering.
    if (out.number == 0) out.number = 0;  // no negative zero
    // The format shows decimals when fraction digits were typed, not when a point was: "$5." gets
    // "$#,##0" and "$5.0" gets "$#,##0.00". Percent, dollar and exponent are tested before commas,
    // so "$1,234" takes the dollar format, which groups thousands itself. With none of them the
    // format stays empty, meaning General.
    const bool decimals = frac_digits > 0;
    if (percent)
        out.format = decimals ? "0.00%" : "0%";
    else if (currency)
        out.format = decimals ? "$#,##0.00" : "$#,##0";
    else if (exponent)
        out.format = "0.00E+00";
    else if (commas)
        out.format = decimals ? "#,##0.00" : "#,##0";
    return out;
}

// Reads up to `max` digits; the count read goes to `width`.
bool read_int(std::string_view s, size_t& i, size_t max, int& value, size_t& width) {
    // Digits are taken from `i` on, and `i` moves even when the read fails, so a caller that goes
    // on after a failure must set its own position.
    const size_t start = i;
    value = 0;
    while (i < s.size() && is_digit(s[i]) && i - start < max) value = value * 10 + (s[i++] - '0');
    width = i - start;
    // A run longer than `max` fails instead of being cut: with `max` 2, "123" stops before the 3
    // and is refused. The callers' limits of 2 and 4 also keep `value` far from overflow.
    return width > 0 && (i >= s.size() || !is_digit(s[i]));
}

// A time as a fraction of a day, 0.5 for noon, so that it can be added to a date's serial.
struct TimeOfDay {
    double fraction = 0;
    std::string format;
};

std::optional<TimeOfDay> read_time(std::string_view s) {
    size_t i = 0, width = 0, hour_width = 0;
    int hour = 0, minute = 0, second = 0;
    // The width of the hour is kept apart from the later widths because it decides between "h" and
    // "hh" in the format.
    if (!read_int(s, i, 2, hour, hour_width) || i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!read_int(s, i, 2, minute, width) || minute > 59) return std::nullopt;
    bool seconds = false;
    double fraction_of_second = 0;
    if (i < s.size() && s[i] == ':') {
        ++i;
        seconds = true;
        if (!read_int(s, i, 2, second, width) || second > 59) return std::nullopt;
        if (i < s.size() && s[i] == '.') {
            const size_t start = i;
            ++i;
            while (i < s.size() && is_digit(s[i])) ++i;
            if (i == start + 1) return std::nullopt;
            // The read starts at the point, so ".25" gives 0.25 seconds. The fraction counts in
            // the value but adds nothing to the format, which ends at ":ss".
            std::from_chars(s.data() + start, s.data() + i, fraction_of_second);
        }
    }
    std::string_view rest = s.substr(i);
    bool ampm = false;
    if (!rest.empty()) {
        rest = trim(rest);
        if (rest.size() == s.size() - i) return std::nullopt;  // a marker needs a blank before it
        bool pm = false;
        if (equals_ci(rest, "pm") || equals_ci(rest, "p"))
            pm = true;
        else if (!equals_ci(rest, "am") && !equals_ci(rest, "a"))
            return std::nullopt;
        // A marker belongs to the 12-hour clock, so "13:00 PM" is refused although "13:00" alone
        // is a time.
        if (hour > 12) return std::nullopt;
        ampm = true;
        // Twelve is the exception on both sides: 12 PM stays 12 and 12 AM becomes 0, while 1 to 11
        // PM gain twelve.
        if (pm && hour < 12) hour += 12;
        if (!pm && hour == 12) hour = 0;
    }
    if (hour > 23) return std::nullopt;
    TimeOfDay t;
    // 6:30 PM has become hour 18 by now: 18 * 3600 + 30 * 60 = 66600 seconds, divided by 86400
    // about 0.7708.
    t.fraction = (hour * 3600.0 + minute * 60.0 + second + fraction_of_second) / 86400.0;
    t.format = hour_width == 2 ? "hh:mm" : "h:mm";
    if (seconds) t.format += ":ss";
    if (ampm) t.format += " AM/PM";
    return t;
}

// The order gives the month numbers, and `month_name` takes the first three letters of an entry as
// its short form.
constexpr std::array<std::string_view, 12> months = {"january",   "february", "march",    "april",
                                                     "may",       "june",     "july",     "august",
                                                     "september", "october",  "november", "december"};

// A month written by name: its number and whether it was written in full.
std::optional<std::pair<int, bool>> month_name(std::string_view s) {
    for (size_t m = 0; m < months.size(); ++m) {
        // "May" is both the full and the short form; the length test makes it count as short, so
        // its format is "mmm".
        if (equals_ci(s, months[m])) return std::pair<int, bool>{static_cast<int>(m) + 1, s.size() > 3};
        if (s.size() == 3 && equals_ci(s, months[m].substr(0, 3)))
            return std::pair<int, bool>{static_cast<int>(m) + 1, false};
    }
    return std::nullopt;
}

// Two digits below 30 fall in this century and the others in the last: 29 is 2029, 30 is 1930.
// Four digits stand as they are.
int full_year(int year, size_t width) {
    if (width == 2) return year < 30 ? 2000 + year : 1900 + year;
    return year;
}

struct DateOnly {
    double serial = 0;
    std::string format;
};

// `read_date` does not check the ranges of month and day itself; when `serial_from_date` has no
// serial for them, the refusal is passed on and the input is not a date.
std::optional<DateOnly> make_date(int year, int month, int day, std::string format, bool date1904) {
    auto serial = serial_from_date(year, month, day, date1904 ? DateSystem::from_1904 : DateSystem::from_1900);
    if (!serial) return std::nullopt;
    return DateOnly{*serial, std::move(format)};
}

// The width of the first number and the separator after it choose the order of the parts; a text
// that starts with letters is tried as a month name first. The format is built from the widths and
// separators typed, so that the date shows much as it was entered.
std::optional<DateOnly> read_date(std::string_view s, int current_year, bool date1904) {
    size_t i = 0, w1 = 0, w2 = 0, w3 = 0;
    int a = 0, b = 0, c = 0;
    if (read_int(s, i, 4, a, w1)) {
        if (i >= s.size()) return std::nullopt;
        const char sep = s[i];
        if (w1 == 4 && (sep == '-' || sep == '/')) {
            // Year first: 2024-01-15, 2024/1/5.
            ++i;
            // Both separators must be the same, so "2024-1/5" is no date.
            if (!read_int(s, i, 2, b, w2) || i >= s.size() || s[i] != sep) return std::nullopt;
            ++i;
            if (!read_int(s, i, 2, c, w3) || i != s.size()) return std::nullopt;
            std::string f = "yyyy";
            f += sep;
            // Month and day keep their own widths: "2024/1/05" gives "yyyy/m/dd".
            f += w2 == 2 ? "mm" : "m";
            f += sep;
            f += w3 == 2 ? "dd" : "d";
            return make_date(a, b, c, std::move(f), date1904);
        }
        if (w1 <= 2 && sep == '/') {
            // Month first: 1/15/2024, 1/2/24, 1/2.
            ++i;
            if (!read_int(s, i, 2, b, w2)) return std::nullopt;
            if (i == s.size()) return make_date(current_year, a, b, "m/d", date1904);
            if (s[i] != '/') return std::nullopt;
            ++i;
            // The year has two or four digits; the limit of four would also let one or three
            // through, hence the test of the width.
            if (!read_int(s, i, 4, c, w3) || i != s.size() || (w3 != 2 && w3 != 4)) return std::nullopt;
            return make_date(full_year(c, w3), a, b, w3 == 2 ? "m/d/yy" : "m/d/yyyy", date1904);
        }
        if (w1 <= 2 && (sep == '-' || sep == ' ')) {
            // Day first with a month name: 15-Jan-2024, 15 January 2024, 15-Jan.
            ++i;
            size_t j = i;
            while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z'))) ++j;
            auto month = month_name(s.substr(i, j - i));
            if (!month) return std::nullopt;
            std::string f = "d";
            f += sep;
            f += month->second ? "mmmm" : "mmm";
            if (j == s.size()) return make_date(current_year, month->first, a, std::move(f), date1904);
            if (s[j] != sep) return std::nullopt;
            i = j + 1;
            if (!read_int(s, i, 4, c, w3) || i != s.size() || (w3 != 2 && w3 != 4)) return std::nullopt;
            f += sep;
            f += w3 == 2 ? "yy" : "yyyy";
            return make_date(full_year(c, w3), month->first, a, std::move(f), date1904);
        }
        return std::nullopt;
    }
    // Month name first: Jan 15, 2024; January 15, 2024; Jan 2024.
    size_t j = 0;
    while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z'))) ++j;
    auto month = month_name(s.substr(0, j));
    if (!month || j >= s.size() || s[j] != ' ') return std::nullopt;
    i = j + 1;
    const std::string name = month->second ? "mmmm" : "mmm";
    if (!read_int(s, i, 4, b, w2)) return std::nullopt;
    // The number after the month name may be a year or a day, told apart by its width: four digits
    // that end the text are a year, and "Jan 2024" is the first of that month.
    if (w2 == 4 && i == s.size()) return make_date(b, month->first, 1, name + " yyyy", date1904);
    // A day needs ", " and a four-digit year after it, so "Jan 15" without a year is not read as a
    // date, unlike "15-Jan".
    if (w2 > 2 || i + 2 > s.size() || s[i] != ',' || s[i + 1] != ' ') return std::nullopt;
    i += 2;
    if (!read_int(s, i, 4, c, w3) || i != s.size() || w3 != 4) return std::nullopt;
    return make_date(c, month->first, b, name + " d, yyyy", date1904);
}

bool is_error_value(std::string_view s) {
    static constexpr std::string_view errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
    for (auto e : errors)
        if (equals_ci(s, e)) return true;
    return false;
}

}  // namespace

bool shows_as_typed(std::string_view s) {
    // The shown part is a prefix of `s`, so equal sizes mean equal texts: "1.5" passes, "1.50"
    // loses its zero and fails.
    const auto shown = shown_as_typed(s);
    return shown && shown->size() == s.size();
}

std::optional<std::string_view> shown_as_typed(std::string_view input) {
    // One pass: an optional minus, whole digits, and a fraction whose ending zeros (and then its
    // point) change the text but not the number, so that without them it may show as typed.
    const char* const begin = input.data();
    const char* const end = begin + input.size();
    const char* p = begin;
    if (p != end && *p == '-') ++p;
    const char* const digits = p;
    while (p != end && is_digit(*p)) ++p;
    if (p == digits) return std::nullopt;
    // Moves past the point only when a non-zero fraction digit is met, so "7.00" ends after the 7
    // and "7.050" after the 5.
    const char* shown_end = p;
    if (p != end && *p == '.') {
        for (++p; p != end && is_digit(*p); ++p)
            if (*p != '0') shown_end = p + 1;
    }
    if (p != end) return std::nullopt;
    // Leading zeros go, so do more than eleven characters, and "-0" shows as 0.
    if (*digits == '0' && digits + 1 < end && is_digit(digits[1])) return std::nullopt;
    // The point counts here and the minus does not: "12345678901" has eleven characters and
    // passes, "1234567890.5" has twelve and is left to `long_decimal_digits`.
    if (shown_end - digits > 11) return std::nullopt;
    if (digits != begin && shown_end == digits + 1 && *digits == '0') return std::nullopt;
    return std::string_view(begin, static_cast<size_t>(shown_end - begin));
}

std::optional<DecimalDigits> long_decimal_digits(std::string_view input, bool& negative) {
    const char* p = input.data();
    const char* const end = p + input.size();
    negative = p != end && *p == '-';
    if (negative) ++p;
    // Fifteen is the number of significant decimal digits a double is sure to preserve, so within
    // it the typed digits are also those of the number read.
    char digits[15];         // significant digits, the whole ones with their zeros
    size_t count = 0;        // digits written
    size_t kept = 0;         // digits up to the last one that counts
    size_t whole = 0;        // digits before the point, leading zeros left out
    int fraction_zeros = 0;  // zeros after the point before the first significant digit
    bool point = false, any = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (c == '.' && !point && any) {
            point = true;
            continue;
        }
        if (!is_digit(c)) return std::nullopt;
        any = true;
        // Leading zeros are not significant, but those after the point move the digits: "0.00012"
        // has three of them.
        if (count == 0 && c == '0') {
            if (point) ++fraction_zeros;
            continue;
        }
        if (count == sizeof digits) {
            // Past 15 digits only zeros ending a fraction may follow.
            if (point && c == '0') continue;
            return std::nullopt;
        }
        digits[count++] = c;
        if (!point) ++whole;
        // A zero in the fraction counts only once a non-zero digit follows it; a whole zero counts
        // at once, because it takes up room in the shown form.
        if (c != '0' || !point) kept = count;
    }
    if (kept == 0) return std::nullopt;
    // The shortest fixed form: whole digits, or "0." and the zeros, then the rest.
    const size_t shortest = whole ? (kept > whole ? kept + 1 : whole) : 2 + static_cast<size_t>(fraction_zeros) + kept;
    // "1234567890.50" keeps 11 digits with 10 whole ones, so its form takes 12 characters and goes
    // on; a form of at most eleven is left to the other routes.
    if (shortest <= 11) return std::nullopt;
    // Whole numbers keep their zeros in the point, not the digits.
    while (digits[kept - 1] == '0') --kept;
    DecimalDigits d;
    d.digits.assign(digits, kept);
    // The value is 0.digits times ten to the power of `point`: 1234567890.5 has digits 12345678905
    // and point 10, 0.00012345678901 has digits 12345678901 and point -3.
    d.point = whole ? static_cast<int>(whole) : -fraction_zeros;
    return d;
}

TypedInput read_typed_input(std::string_view input, int current_year, bool date1904) {
    TypedInput out;
    out.text = input;
    if (input.empty()) return out;
    // Tested before trimming and before the readers, so "'5" is the text "5" and not a number.
    if (input[0] == '\'') {
        out.text = input.substr(1);
        return out;
    }
    // A lone "=" is text, and so is a formula with a blank before it, since the untrimmed input is
    // looked at.
    if (input[0] == '=' && input.size() > 1) {
        out.kind = InputKind::formula;
        return out;
    }
    const std::string_view s = trim(input);
    if (s.empty()) return out;
    if (auto number = read_number(s)) return *number;
    const size_t colon = s.find(':');
    // The last blank before the first colon, since a date may hold blanks itself: "Jan 15, 2024
    // 9:05" splits before the 9. Without a colon the result is not used.
    const size_t blank = s.rfind(' ', colon);
    if (colon != std::string_view::npos) {
        if (auto time = read_time(s)) {
            out.kind = InputKind::number;
            out.number = time->fraction;
            out.format = std::move(time->format);
            return out;
        }
        // A date followed by a time of day.
        if (blank != std::string_view::npos && blank < colon) {
            auto date = read_date(s.substr(0, blank), current_year, date1904);
            auto time = read_time(s.substr(blank + 1));
            if (date && time) {
                out.kind = InputKind::number;
                // The serial counts days and the time is a part of one, so noon adds 0.5 to the
                // date.
                out.number = date->serial + time->fraction;
                out.format = date->format + " " + time->format;
                return out;
            }
        }
    } else if (auto date = read_date(s, current_year, date1904)) {
        out.kind = InputKind::number;
        out.number = date->serial;
        out.format = std::move(date->format);
        return out;
    }
    if (equals_ci(s, "true") || equals_ci(s, "false")) {
        out.kind = InputKind::bool_;
        out.number = ascii_lower(s[0]) == 't' ? 1 : 0;
        return out;
    }
    if (s[0] == '#' && is_error_value(s)) {
        out.kind = InputKind::error;
        out.text = s;
        return out;
    }
    // `out.text` is still the whole input, so text keeps the blanks around it that the readers
    // ignored.
    return out;
}

}  // namespace zarvo::tabular
