/*
 * Turns a number or a piece of text into display text by walking the tokens of an already parsed
 * format. For a number, a section is first chosen by sign or by condition; values that no section
 * or date can show fall back to the General form. The sign is written ahead of the scientific,
 * fraction and fixed renderers, which therefore work on a magnitude, while the date renderer
 * receives the signed value. Those number renderers round first and only then walk the tokens,
 * with small filler objects handing out digits placeholder by placeholder. Output is appended to
 * the caller's string, which is not cleared.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "tabular/decimal_digits.hpp"
#include "tabular/number_format.hpp"

namespace zarvo::tabular {
namespace {

constexpr const char* month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* day_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// min_width counts digits only, so the minus sign comes on top of it: -5 with a width of 2 gives
// "-05". Longer numbers are never cut.
void append_int(std::string& out, int64_t v, int min_width = 1) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    const int len = static_cast<int>(res.ptr - buf);
    if (v < 0) out.push_back('-');
    for (int i = len; i < min_width; ++i) out.push_back('0');
    out.append(buf, res.ptr);
}

// The sign is written here and only the magnitude goes to append_int, so the padding applies to
// the digits alone: 5 with always_sign and two digits gives "E+05".
void append_exponent(std::string& out, int e, bool always_sign, int min_digits) {
    out.push_back('E');
    if (e < 0)
        out.push_back('-');
    else if (always_sign)
        out.push_back('+');
    append_int(out, e < 0 ? -e : e, min_digits);
}

// "General": at most eleven characters, switching to scientific form when the fixed form would
// lose significant digits.
void append_general(std::string& out, double x) {
    // Zero has to leave early, because append_general_digits reads a leading digit and zero has
    // none. The callers pass a magnitude, so no sign is handled here.
    if (x == 0) {
        out.push_back('0');
        return;
    }
    // Below 1e11 a whole number has at most eleven digits, so it fits the width as it is, and the
    // cast to int64_t cannot overflow.
    if (x < 1e11 && x == std::floor(x)) {
        append_int(out, static_cast<int64_t>(x));
        return;
    }
    if (x < 1e11 && x >= 1e-9) {
        // The shortest exact form is what was typed; when it fits the width it is the display text.
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
        // A value such as 0.30000000000000004 is exact but too long, so it goes on to the rounding
        // path below.
        if (res.ec == std::errc() && res.ptr - buf <= 11) {
            out.append(buf, res.ptr);
            return;
        }
    }
    append_general_digits(DecimalDigits::of(x), out);
}

}  // namespace

// Chooses between fixed and scientific form by comparing how many significant digits each keeps. d
// must hold at least one digit, since the scientific branch reads digits[0]. It sits outside the
// unnamed namespace because it has external linkage, unlike the helpers around it.
void append_general_digits(const DecimalDigits& d, std::string& out) {
    // point counts the digits before the decimal point, so the power of ten of the leading digit
    // is one less: 1234.5 has point 4 and e 3.
    const int e = d.point - 1;
    DecimalDigits sci = d;
    sci.round_significant(6);
    if (e < 11 && e >= -9) {
        DecimalDigits fixed = d;
        const int int_len = d.point > 0 ? d.point : 1;
        // Integer digits, the point and the fraction share eleven characters. For 1234.56789123,
        // int_len is 4, which leaves 6 places and gives "1234.567891". Below 1 the single integer
        // character is the leading zero.
        fixed.round_to(11 - int_len - 1);
        const int shown = static_cast<int>(fixed.digits.size());
        // The point is tested again after rounding, because a carry can add an integer digit. The
        // digit count decides the rest: 0.000012345678 keeps only 12346 in nine places, while the
        // scientific form keeps 123457, so it shows as 1.23457E-05.
        if (fixed.point <= 11 && !fixed.digits.empty() && shown >= static_cast<int>(sci.digits.size())) {
            const std::string ip = fixed.integer_digits();
            out.append(ip.empty() ? "0" : ip);
            const int places = static_cast<int>(fixed.digits.size()) - fixed.point;
            if (places > 0) {
                out.push_back('.');
                out.append(fixed.fraction_digits(places));
            }
            return;
        }
    }
    out.push_back(sci.digits[0]);
    if (sci.digits.size() > 1) {
        out.push_back('.');
        // digits is a std::string, so the second argument is a start position: this appends
        // everything after the leading digit.
        out.append(sci.digits, 1);
    }
    append_exponent(out, sci.point - 1, true, 2);
}

namespace {

// Result of choose_section. A null section tells render_number to use the General form.
struct Chosen {
    const FormatSection* section = nullptr;
    // True when the caller has to write the minus sign; false when the value is not negative or
    // the section carries the sign in its own text.
    bool minus = false;
};

// Without conditions, the count of numeric sections decides: one serves every value, two split
// into non-negative and negative, three or more into positive, negative and zero. With conditions,
// the first match wins, and then the first section without a condition.
Chosen choose_section(const NumberFormat& format, double v) {
    // A format has at most four sections; this runs for every number shown, so it allocates nothing.
    struct Numeric {
        std::array<const FormatSection*, 4> at{};
        size_t count = 0;
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const FormatSection* operator[](size_t i) const { return at[i]; }
    } numeric;
    bool conditions = false;
    for (const auto& s : format.sections) {
        // Text sections are passed over, so the indexes below count numeric sections only. Numeric
        // sections beyond the fourth are ignored.
        if (s.kind == SectionKind::text || numeric.count == numeric.at.size()) continue;
        numeric.at[numeric.count++] = &s;
        conditions = conditions || s.condition.has_value();
    }
    if (numeric.empty()) return {};
    if (!conditions) {
        // The minus flag can be true here only with a single section, because with more sections
        // this line is reached by positive values or zero.
        if (numeric.size() == 1 || v > 0 || (v == 0 && numeric.size() == 2)) return {numeric[0], v < 0};
        // The second section exists for negative numbers, so it gets the magnitude without an
        // added sign.
        if (v < 0) return {numeric[1], false};
        return {numeric[2], false};
    }
    const FormatSection* chosen = nullptr;
    // Only the first two sections have their conditions tested. A later section can be chosen only
    // if it has no condition.
    for (size_t i = 0; i < numeric.size() && i < 2 && !chosen; ++i)
        if (numeric[i]->condition && numeric[i]->condition->matches(v)) chosen = numeric[i];
    for (size_t i = 0; i < numeric.size() && !chosen; ++i)
        if (!numeric[i]->condition) chosen = numeric[i];
    if (!chosen) return {};
    bool minus = v < 0;
    if (const auto& c = chosen->condition) {
        // A section meant only for negative numbers writes its own sign.
        using Op = FormatCondition::Op;
        // A bound at or below zero, as in a condition "less than 0", admits no positive number.
        // With "less than 100" the section also serves positive values, so -5 keeps its minus sign
        // there.
        if ((c->op == Op::less || c->op == Op::less_equal) && c->value <= 0) minus = false;
    }
    return {chosen, minus};
}

// Places whole-number digits right-aligned into `count` placeholders; the leftmost takes any overflow.
class IntegerFiller {
public:
    IntegerFiller(std::string digits, int count, bool grouping)
        : digits_(std::move(digits)), count_(count), grouping_(grouping) {}

    // Call once per integer placeholder, from left to right, with count equal to the number of
    // such calls. Where the digits have run out, '0' writes a zero, '?' a blank and '#' nothing.
    void fill(char placeholder, std::string& out) {
        const int len = static_cast<int>(digits_.size());
        const int pos = count_ - 1 - index_;  // position from the right
        // With digits 1234 and three placeholders, the first call has pos 2 and writes positions 3
        // and 2, "1,2" when grouping is on; the next two calls write 3 and 4.
        if (index_ == 0 && len > count_) {
            for (int p = len - 1; p >= pos; --p) emit(digits_[static_cast<size_t>(len - 1 - p)], p, out);
        } else if (pos < len) {
            emit(digits_[static_cast<size_t>(len - 1 - pos)], pos, out);
        } else if (placeholder == '0') {
            emit('0', pos, out);
        } else if (placeholder == '?') {
            out.push_back(' ');
        }
        ++index_;
    }

private:
    void emit(char c, int pos, std::string& out) {
        out.push_back(c);
        // The separator follows a digit that has a multiple of three digits to its right. Padding
        // zeros pass through here too, so 5 under four '0' placeholders gives "0,005", while
        // blanks from '?' get no separator.
        if (grouping_ && pos > 0 && pos % 3 == 0) out.push_back(',');
    }
    std::string digits_;
    int count_;
    bool grouping_;
    int index_ = 0;
};

// Places fraction digits left to right; trailing zeros vanish under '#' and become blanks under '?'.
class FractionFiller {
public:
    // digits must hold at least one character for each placeholder of the given role, as both are
    // indexed together. The callers ensure this by asking for s.fraction_digits places.
    FractionFiller(std::string digits, const FormatSection& section, DigitRole role) : digits_(std::move(digits)) {
        for (const auto& t : section.tokens)
            if (t.kind == TokenKind::digit && t.role == role) placeholders_.push_back(t.digit);
        significant_ = static_cast<int>(placeholders_.size());
        // Trailing zeros are dropped from the right until a nonzero digit or a '0' placeholder
        // stops the loop. Digits 500 under "0#?" leave one significant digit, so the output is 5,
        // nothing for '#', and a blank for '?'.
        while (significant_ > 0 && digits_[static_cast<size_t>(significant_ - 1)] == '0' &&
               placeholders_[static_cast<size_t>(significant_ - 1)] != '0')
            --significant_;
    }

    void fill(std::string& out) {
        const int i = index_++;
        if (i < significant_)
            out.push_back(digits_[static_cast<size_t>(i)]);
        else if (placeholders_[static_cast<size_t>(i)] == '?')
            out.push_back(' ');
    }

private:
    std::string digits_;
    std::vector<char> placeholders_;
    int significant_ = 0;
    int index_ = 0;
};

// The number of integer placeholders sets the step of the exponent. With three of them and one
// decimal, 12345 has its leading digit at 10^4, takes exponent 3 and shows as 12.3E+3.
void render_scientific(const FormatSection& s, double x, std::string& out) {
    const int whole = s.integer_digits > 0 ? s.integer_digits : 1;
    int e = 0;
    DecimalDigits m = DecimalDigits::of(x);
    if (!m.digits.empty()) {
        auto place = [&](int lead) {
            e = lead;
            // Floor, not integer division, is needed for negative exponents: a lead of -4 with
            // three integer digits must give -6, so that 0.00012 becomes 120E-6. Division toward
            // zero would give -3 and leave no integer digits.
            if (whole > 1) e = static_cast<int>(std::floor(static_cast<double>(lead) / whole)) * whole;
        };
        const int lead = m.point - 1;
        place(lead);
        DecimalDigits r = m;
        r.point -= e;
        r.round_to(s.fraction_digits);
        if (r.point > whole) {
            // Rounding carried into a new leading digit (9.99 → 10.0): move the exponent up.
            place(lead + 1);
            // Rounding starts again from the unrounded digits, so the value is never rounded
            // twice. With three integer digits and one decimal, 999.96 first rounds to 1000.0,
            // then becomes 1.0 with exponent 3.
            r = m;
            r.point -= e;
            r.round_to(s.fraction_digits);
        }
        m = r;
    }
    bool exp_sign = false;
    for (const auto& t : s.tokens)
        if (t.kind == TokenKind::exponent) exp_sign = t.text == "E+";
    IntegerFiller integer(m.integer_digits(), s.integer_digits, s.grouping);
    FractionFiller fraction(m.fraction_digits(s.fraction_digits), s, DigitRole::fraction);
    std::string exp_digits;
    // Only the magnitude goes to the filler; the exponent token writes the sign. If the exponent
    // has more digits than placeholders, the first placeholder takes the excess.
    append_int(exp_digits, e < 0 ? -e : e);
    IntegerFiller exponent(exp_digits, s.exponent_digits, false);
    for (const auto& t : s.tokens) {
        switch (t.kind) {
        case TokenKind::digit:
            if (t.role == DigitRole::integer)
                integer.fill(t.digit, out);
            else if (t.role == DigitRole::fraction)
                fraction.fill(out);
            else
                exponent.fill(t.digit, out);
            break;
        case TokenKind::decimal_point: out.push_back('.'); break;
        case TokenKind::exponent:
            out.push_back('E');
            if (e < 0)
                out.push_back('-');
            else if (exp_sign)
                out.push_back('+');
            break;
        case TokenKind::percent: out.push_back('%'); break;
        case TokenKind::literal: out.append(t.text); break;
        default: break;
        }
    }
}

// Tries every denominator from 1 to max_den and takes the nearest numerator for each. An exact hit
// ends the search early.
void best_fraction(double f, int64_t max_den, int64_t& num, int64_t& den) {
    num = static_cast<int64_t>(std::llround(f));
    den = 1;
    double best = std::fabs(f - static_cast<double>(num));
    for (int64_t d = 2; d <= max_den && best > 0; ++d) {
        const int64_t n = static_cast<int64_t>(std::llround(f * static_cast<double>(d)));
        const double err = std::fabs(f - static_cast<double>(n) / static_cast<double>(d));
        // The margin keeps rounding noise from replacing a fraction with an equal one in higher
        // terms. For 0.333 and a limit of 9, 1/3 is found first, and 2/6 and 3/9 do not displace
        // it.
        if (err < best - 1e-12) {
            best = err;
            num = n;
            den = d;
        }
    }
}

void render_fraction(const FormatSection& s, double x, std::string& out) {
    // Without an integer part the whole value stays in f, giving an improper fraction such as 5/2
    // for 2.5.
    double whole = s.has_integer_part ? std::floor(x) : 0;
    const double f = x - whole;
    int64_t num = 0, den = 1;
    if (f >= 1e15) {
        // Beyond 15 digits there is no fraction left to show: the number over 1.
        den = 1;
    } else if (s.fixed_denominator > 0) {
        den = s.fixed_denominator;
        num = static_cast<int64_t>(std::llround(f * static_cast<double>(den)));
    } else {
        int64_t max_den = 1;
        // Two denominator digits give a limit of 99. The cap at five digits bounds the search,
        // which runs once per denominator.
        for (int i = 0; i < s.denominator_digits && i < 5; ++i) max_den *= 10;
        best_fraction(f, max_den > 1 ? max_den - 1 : 1, num, den);
    }
    // A fraction that rounds up to one moves into the integer part: 2.99 in eighths gives 8/8,
    // which must show as 3.
    if (s.has_integer_part && num == den) {
        whole += 1;
        num = 0;
    }
    // A zero fraction beside an integer part is drawn as blanks of the same width, so that columns
    // of numbers stay aligned.
    const bool blank_fraction = s.has_integer_part && num == 0;
    std::string whole_digits;
    if (whole >= 1) {
        DecimalDigits w = DecimalDigits::of(whole);
        whole_digits = w.integer_digits();
    } else if (blank_fraction) {
        // Zero is spelled out only when the fraction is blank, otherwise the cell could show
        // nothing at all. For 0.5 the integer digits stay empty, so '#' writes nothing before 1/2.
        whole_digits = "0";
    }
    std::string num_digits, den_digits;
    if (f >= 1e15)
        num_digits = DecimalDigits::of(f).integer_digits();
    else
        append_int(num_digits, num);
    append_int(den_digits, den);
    IntegerFiller integer(whole_digits, s.integer_digits, s.grouping);
    IntegerFiller numerator(s.has_integer_part && num == 0 ? std::string() : num_digits, s.numerator_digits, false);
    size_t den_index = 0;
    for (const auto& t : s.tokens) {
        switch (t.kind) {
        case TokenKind::digit:
            if (t.role == DigitRole::integer) {
                integer.fill(t.digit, out);
            } else if (blank_fraction) {
                out.push_back(' ');
            } else if (t.role == DigitRole::numerator) {
                numerator.fill(t.digit, out);
            } else {
                // The denominator is left-aligned; the first placeholder takes every digit that does not fit.
                const size_t remaining_slots = static_cast<size_t>(s.denominator_digits) - den_index;
                if (den_index == 0 && den_digits.size() > remaining_slots) {
                    // With digits 125 and two slots, the first slot writes 12 and leaves 5 for the
                    // second. The break skips the increment below, so den_index is set to 1 by
                    // hand.
                    out.append(den_digits, 0, den_digits.size() - remaining_slots + 1);
                    den_digits.erase(0, den_digits.size() - remaining_slots + 1);
                    den_index = 1;
                    break;
                }
                if (!den_digits.empty()) {
                    out.push_back(den_digits[0]);
                    den_digits.erase(0, 1);
                } else if (t.digit == '?')
                    out.push_back(' ');
                else if (t.digit == '0')
                    out.push_back('0');
                ++den_index;
            }
            break;
        case TokenKind::fraction_slash:
            if (blank_fraction) {
                out.push_back(' ');
                if (s.fixed_denominator > 0) {
                    std::string fixed;
                    append_int(fixed, s.fixed_denominator);
                    out.append(fixed.size(), ' ');
                }
            } else {
                out.push_back('/');
                // A fixed denominator is written together with the slash; the blank case above
                // writes one space for each of its digits.
                if (s.fixed_denominator > 0) append_int(out, s.fixed_denominator);
            }
            break;
        case TokenKind::decimal_point: out.push_back('.'); break;
        case TokenKind::percent: out.push_back('%'); break;
        case TokenKind::literal: out.append(t.text); break;
        default: break;
        }
    }
}

void render_fixed(const FormatSection& s, double x, std::string& out) {
    DecimalDigits d = DecimalDigits::of(x);
    // Rounding comes before the digits are split, so that a carry reaches the integer part: 9.996
    // with two places gives 10 and 00.
    d.round_to(s.fraction_digits);
    IntegerFiller integer(d.integer_digits(), s.integer_digits, s.grouping);
    FractionFiller fraction(d.fraction_digits(s.fraction_digits), s, DigitRole::fraction);
    for (const auto& t : s.tokens) {
        switch (t.kind) {
        case TokenKind::digit:
            if (t.role == DigitRole::integer)
                integer.fill(t.digit, out);
            else
                fraction.fill(out);
            break;
        case TokenKind::decimal_point: out.push_back('.'); break;
        case TokenKind::percent: out.push_back('%'); break;
        case TokenKind::literal: out.append(t.text); break;
        default: break;
        }
    }
}

void render_date(const FormatSection& s, double v, DateSystem system, std::string& out) {
    bool ampm = false, elapsed = false;
    // Both flags need a pass of their own, because an hour token can come before the AM/PM token
    // that changes it, and the minus sign must precede all other output.
    for (const auto& t : s.tokens) {
        ampm = ampm || t.kind == TokenKind::am_pm;
        elapsed = elapsed || t.kind == TokenKind::elapsed_hours || t.kind == TokenKind::elapsed_minutes ||
                  t.kind == TokenKind::elapsed_seconds;
    }
    static constexpr int64_t scale[] = {1, 10, 100, 1000};
    // subsecond_digits is used as an index and must lie between 0 and 3.
    const int64_t per_second = scale[s.subsecond_digits];
    double serial = v;
    if (elapsed && v < 0) {
        out.push_back('-');
        serial = -v;
    }
    const DateParts p = date_parts_from_serial(serial, system, s.subsecond_digits);
    // Rounds at the smallest unit shown and then cuts to whole seconds, leaving the rest to the
    // subsecond token. With one decimal, 1.96 seconds becomes 20 tenths and so 2 seconds, while
    // 1.94 becomes 19 tenths and so 1 second.
    const int64_t total =
        static_cast<int64_t>(std::llround(serial * 86400.0 * static_cast<double>(per_second))) / per_second;
    for (const auto& t : s.tokens) {
        switch (t.kind) {
        case TokenKind::year:
            if (t.width <= 2)
                append_int(out, ((p.year % 100) + 100) % 100, 2);
            else
                append_int(out, p.year, 4);
            break;
        case TokenKind::month: append_int(out, p.month, t.width >= 2 ? 2 : 1); break;
        case TokenKind::month_name:
            // A width of 3 takes the first three letters, 5 only the initial, and any other width
            // the full name. month counts from 1, hence the index shift.
            if (t.width == 3)
                out.append(month_names[p.month - 1], 3);
            else if (t.width == 5)
                out.push_back(month_names[p.month - 1][0]);
            else
                out.append(month_names[p.month - 1]);
            break;
        case TokenKind::day: append_int(out, p.day, t.width >= 2 ? 2 : 1); break;
        case TokenKind::day_name:
            if (t.width == 3)
                out.append(day_names[p.weekday], 3);
            else
                out.append(day_names[p.weekday]);
            break;
        case TokenKind::hour: {
            int h = p.hour;
            if (ampm) {
                // On the twelve-hour clock both midnight and noon read 12, and 13 reads 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            append_int(out, h, t.width >= 2 ? 2 : 1);
            break;
        }
        case TokenKind::minute: append_int(out, p.minute, t.width >= 2 ? 2 : 1); break;
        case TokenKind::second: append_int(out, p.second, t.width >= 2 ? 2 : 1); break;
        case TokenKind::subsecond: {
            std::string digits;
            // Padded to the full precision first, then cut to the token's width: 45 thousandths
            // become 045, and a width of 2 shows .04. Without the padding the digits would shift
            // left.
            append_int(digits, p.subsecond, s.subsecond_digits);
            out.push_back('.');
            out.append(digits, 0, t.width);
            break;
        }
        case TokenKind::am_pm: {
            const bool pm = p.hour >= 12;
            if (t.text == "AM/PM")
                out.append(pm ? "PM" : "AM");
            else
                out.push_back(pm ? t.text[2] : t.text[0]);
            break;
        }
        // Elapsed tokens show the running total, not a remainder: a total of 5400 seconds is 90 in
        // elapsed minutes.
        case TokenKind::elapsed_hours: append_int(out, total / 3600, t.width); break;
        case TokenKind::elapsed_minutes: append_int(out, total / 60, t.width); break;
        case TokenKind::elapsed_seconds: append_int(out, total, t.width); break;
        case TokenKind::literal: out.append(t.text); break;
        default: break;
        }
    }
}

// Whether the section shows nothing but zeros for x, so that no minus sign goes before it.
bool rounds_to_zero(const FormatSection& s, double x) {
    if (s.kind != SectionKind::number || s.fraction) return false;
    for (const auto& t : s.tokens)
        if (t.kind == TokenKind::exponent) return false;
    // This scaling must match the one in render_number, or the sign would be decided for a
    // different number than the one shown. For example, -0.004 with two decimals shows as 0.00,
    // but as a percentage it is -0.40%.
    for (int i = 0; i < s.percent; ++i) x *= 100;
    for (int i = 0; i < s.scale_thousands; ++i) x /= 1000;
    DecimalDigits d = DecimalDigits::of(x);
    d.round_to(s.fraction_digits);
    return d.digits.empty();
}

bool has_elapsed(const FormatSection& s) {
    for (const auto& t : s.tokens)
        if (t.kind == TokenKind::elapsed_hours || t.kind == TokenKind::elapsed_minutes ||
            t.kind == TokenKind::elapsed_seconds)
            return true;
    return false;
}

// Whether a date section can show the serial: inside the calendar (day 0 to 9999-12-31), or for
// elapsed times, any length whose count of the smallest unit shown is still exact in a double.
// Past that, the hours and seconds would come out as overflowed or rounded digits.
bool shows_as_date(const FormatSection& s, double value) {
    // The upper bound is exclusive, so any time of day on the last date is still accepted.
    if (!has_elapsed(s)) return value >= 0 && value < 2958466;
    static constexpr double per_second[] = {1, 10, 100, 1000};
    constexpr double exact_units = 9007199254740992.0;  // 2^53
    // For whole seconds the limit is about 1.04e11 days, and each subsecond digit cuts it tenfold.
    // It also keeps the rounded product in render_date well inside int64_t.
    return std::fabs(value) * 86400.0 * per_second[std::min(s.subsecond_digits, 3)] <= exact_units;
}

}  // namespace

void render_number(const NumberFormat& format, double value, DateSystem dates, std::string& out) {
    // Must come first: infinities and NaN have no decimal digits to lay out, and NaN fails every
    // comparison used to choose a section.
    if (!std::isfinite(value)) {
        out.append("#NUM!");
        return;
    }
    const Chosen chosen = choose_section(format, value);
    const FormatSection* s = chosen.section;
    if (!s || s->kind == SectionKind::text) {
        if (value < 0) out.push_back('-');
        append_general(out, std::fabs(value));
        return;
    }
    if (s->kind == SectionKind::date) {
        // Serials that no date or duration can show truthfully show as plain numbers.
        if (!shows_as_date(*s, value)) {
            if (value < 0) out.push_back('-');
            append_general(out, std::fabs(value));
            return;
        }
        render_date(*s, value, dates, out);
        return;
    }
    double x = std::fabs(value);
    // The sign is settled on the unscaled magnitude, as rounds_to_zero applies the scaling itself;
    // x is scaled only further down.
    if (chosen.minus && !rounds_to_zero(*s, x)) out.push_back('-');
    if (s->kind == SectionKind::general) {
        for (const auto& t : s->tokens) {
            if (t.kind == TokenKind::general)
                append_general(out, x);
            else if (t.kind == TokenKind::literal)
                out.append(t.text);
            else if (t.kind == TokenKind::percent)
                out.push_back('%');
        }
        return;
    }
    // Each percent sign multiplies by 100, and each thousands scale divides by 1000, so 1234567
    // with two of them is laid out as 1.234567.
    for (int i = 0; i < s->percent; ++i) x *= 100;
    for (int i = 0; i < s->scale_thousands; ++i) x /= 1000;
    bool scientific = false;
    for (const auto& t : s->tokens) scientific = scientific || t.kind == TokenKind::exponent;
    // An exponent token takes precedence over the fraction flag.
    if (scientific)
        render_scientific(*s, x, out);
    else if (s->fraction)
        render_fraction(*s, x, out);
    else
        render_fixed(*s, x, out);
}

// Without a text section the text passes through unchanged. With one, the text appears once for
// each text token, so a section holding only literals replaces it entirely.
void render_text(const NumberFormat& format, std::string_view text, std::string& out) {
    if (format.text_section < 0) {
        out.append(text);
        return;
    }
    for (const auto& t : format.sections[static_cast<size_t>(format.text_section)].tokens) {
        if (t.kind == TokenKind::text)
            out.append(text);
        else if (t.kind == TokenKind::literal)
            out.append(t.text);
    }
}

}  // namespace zarvo::tabular
