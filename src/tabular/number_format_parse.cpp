/*
 * Turns a format code into sections of typed tokens plus the counts and flags a renderer needs.
 * The code is cut at semicolons that stand outside quotes, brackets and escapes, and each piece is
 * tokenized on its own. Later passes then settle what one character alone cannot tell: whether an
 * m means minutes, what kind of section it is, and which part of the number each digit belongs to.
 * The passes must keep this order, as each reads the token kinds the one before it left.
 */
#include <cctype>
#include <cstdlib>

#include "tabular/ascii_case.hpp"
#include "tabular/number_format.hpp"

namespace zarvo::tabular {
namespace {

// Needs at to be no greater than the size of s, or the unsigned subtraction wraps around.
bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (ascii_lower(s[at + i]) != ascii_lower(word[i])) return false;
    return true;
}

// Length of the UTF-8 sequence that starts with byte c (1 for stray continuation bytes).
size_t utf8_length(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Joins neighbouring literals into one token. An empty text with no literal before it still adds a
// token, so a code of just "" keeps a section with something in it and is not taken for General.
void add_literal(std::vector<FormatToken>& tokens, std::string_view text) {
    if (!tokens.empty() && tokens.back().kind == TokenKind::literal) {
        tokens.back().text.append(text);
    } else {
        FormatToken t;
        t.kind = TokenKind::literal;
        t.text.assign(text);
        tokens.push_back(std::move(t));
    }
}

void add(std::vector<FormatToken>& tokens, TokenKind kind, uint8_t width = 0, std::string text = {}) {
    FormatToken t;
    t.kind = kind;
    t.width = width;
    t.text = std::move(text);
    tokens.push_back(std::move(t));
}

// Brackets hold a colour, a condition, an elapsed-time unit or a currency and locale tag.
void parse_bracket(std::string_view inner, FormatSection& section) {
    if (inner.empty()) return;
    if (inner[0] == '$') {
        // Only the symbol between $ and the first dash is shown: [$€-407] gives €, and [$-409]
        // gives an empty literal.
        const size_t dash = inner.find('-');
        add_literal(section.tokens,
                    inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
        return;
    }
    const char first = ascii_lower(inner[0]);
    if (first == 'h' || first == 'm' || first == 's') {
        // The whole bracket must repeat one letter: [hh] is elapsed hours, while [Magenta] starts
        // with m but is a colour.
        bool same = true;
        for (char c : inner) same = same && ascii_lower(c) == first;
        if (same) {
            add(section.tokens,
                first == 'h'   ? TokenKind::elapsed_hours
                : first == 'm' ? TokenKind::elapsed_minutes
                               : TokenKind::elapsed_seconds,
                static_cast<uint8_t>(inner.size()));
            return;
        }
    }
    if (first == '<' || first == '>' || first == '=') {
        FormatCondition cond{FormatCondition::Op::equal, 0};
        size_t n = 1;
        // Two-character operators are tried before single ones; otherwise <=100 would be read as <
        // followed by "=100", which is no number, and the condition would be lost.
        if (inner.substr(0, 2) == "<=") {
            cond.op = FormatCondition::Op::less_equal;
            n = 2;
        } else if (inner.substr(0, 2) == ">=") {
            cond.op = FormatCondition::Op::greater_equal;
            n = 2;
        } else if (inner.substr(0, 2) == "<>") {
            cond.op = FormatCondition::Op::not_equal;
            n = 2;
        } else if (first == '<')
            cond.op = FormatCondition::Op::less;
        else if (first == '>')
            cond.op = FormatCondition::Op::greater;
        // strtod needs a terminated string, which a view into the code is not.
        const std::string number(inner.substr(n));
        char* end = nullptr;
        cond.value = std::strtod(number.c_str(), &end);
        // An operator with no number after it leaves the section without a condition. If a section
        // holds several conditions, the last one stands.
        if (end != number.c_str()) section.condition = cond;
        return;
    }
    // Colours ([Red], [Color10]) and anything unknown change nothing in a text rendering.
}

bool is_date_letter(char c) {
    c = ascii_lower(c);
    return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's';
}

bool is_date_kind(TokenKind k) {
    switch (k) {
    case TokenKind::year:
    case TokenKind::month:
    case TokenKind::month_name:
    case TokenKind::day:
    case TokenKind::day_name:
    case TokenKind::hour:
    case TokenKind::minute:
    case TokenKind::second:
    case TokenKind::subsecond:
    case TokenKind::am_pm:
    case TokenKind::elapsed_hours:
    case TokenKind::elapsed_minutes:
    case TokenKind::elapsed_seconds: return true;
    default: return false;
    }
}

// Reads left to right, and the first branch that fits wins, so the order of the branches matters:
// am/pm has to be tried before the date letters, or its m would become a month. Each branch moves
// i forward by at least one, which ends the loop.
void tokenize(std::string_view s, FormatSection& section) {
    auto& tokens = section.tokens;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            const size_t close = s.find('"', i + 1);
            // An unclosed quote runs to the end of the section; i then lands past the end and the
            // loop stops.
            const size_t end = close == std::string_view::npos ? s.size() : close;
            add_literal(tokens, s.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\\') {
            if (i + 1 < s.size()) {
                // An escape covers a whole UTF-8 character, not one byte. If the sequence is cut
                // short, substr stops at the end of the text. A lone backslash at the end shows
                // nothing.
                const size_t n = utf8_length(static_cast<unsigned char>(s[i + 1]));
                add_literal(tokens, s.substr(i + 1, n));
                i += 1 + n;
            } else {
                ++i;
            }
        } else if (c == '_') {
            // Room for the next character's width: one blank in a text rendering.
            add_literal(tokens, " ");
            i += i + 1 < s.size() ? 1 + utf8_length(static_cast<unsigned char>(s[i + 1])) : 1;
        } else if (c == '*') {
            // A fill character repeats to the column width, which a text rendering does not have.
            i += i + 1 < s.size() ? 1 + utf8_length(static_cast<unsigned char>(s[i + 1])) : 1;
        } else if (c == '[') {
            const size_t close = s.find(']', i + 1);
            const size_t end = close == std::string_view::npos ? s.size() : close;
            parse_bracket(s.substr(i + 1, end - i - 1), section);
            i = end + 1;
        } else if (starts_with_ci(s, i, "general")) {
            add(tokens, TokenKind::general);
            i += 7;
        } else if (c == '0' || c == '#' || c == '?') {
            FormatToken t;
            t.kind = TokenKind::digit;
            t.digit = c;
            tokens.push_back(t);
            ++i;
        } else if (c == '.') {
            // Zeros after a point count as fractions of a second only right behind a seconds
            // token: ss.00 gives a subsecond of width 2. Beyond three zeros the rest are consumed
            // but the width stays 3, the finest that date_parts_from_serial works with.
            const bool after_seconds = !tokens.empty() && (tokens.back().kind == TokenKind::second ||
                                                           tokens.back().kind == TokenKind::elapsed_seconds);
            size_t zeros = 0;
            while (i + 1 + zeros < s.size() && s[i + 1 + zeros] == '0') ++zeros;
            if (after_seconds && zeros > 0) {
                add(tokens, TokenKind::subsecond, static_cast<uint8_t>(zeros > 3 ? 3 : zeros));
                i += 1 + zeros;
            } else {
                // A section has one decimal point at most; later ones are plain text, so the
                // renderer meets a single place to split the number.
                bool seen = false;
                for (const auto& t : tokens) seen = seen || t.kind == TokenKind::decimal_point;
                if (seen)
                    add_literal(tokens, ".");
                else
                    add(tokens, TokenKind::decimal_point);
                ++i;
            }
        } else if (c == ',') {
            add(tokens, TokenKind::comma);
            ++i;
        } else if (c == '%') {
            add(tokens, TokenKind::percent);
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            // The sign is part of the token, and a small e is stored as E. Without a sign the
            // letter falls through to plain text.
            add(tokens, TokenKind::exponent, 0, std::string{'E', s[i + 1]});
            i += 2;
        } else if (c == '/') {
            add(tokens, TokenKind::fraction_slash);
            ++i;
            // A number written out after the slash fixes the denominator: in # ?/16 the 16 is
            // consumed here and leaves no digit tokens. A leading 0 does not count, so the
            // denominator cannot be fixed at zero.
            if (i < s.size() && s[i] >= '1' && s[i] <= '9') {
                size_t j = i;
                while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
                section.fixed_denominator = std::strtoll(std::string(s.substr(i, j - i)).c_str(), nullptr, 10);
                i = j;
            }
        } else if (c == '@') {
            add(tokens, TokenKind::text);
            ++i;
        } else if (starts_with_ci(s, i, "am/pm")) {
            add(tokens, TokenKind::am_pm, 0, "AM/PM");
            i += 5;
        } else if (starts_with_ci(s, i, "a/p")) {
            // A/P keeps the case it was written in, unlike AM/PM above, which is stored in
            // capitals.
            add(tokens, TokenKind::am_pm, 0, std::string(s.substr(i, 3)));
            i += 3;
        } else if (is_date_letter(c)) {
            // A run of one letter in either case is one token, and its length picks the form: mm
            // is a number, mmm a name. The cap keeps the length within the eight-bit width.
            size_t j = i;
            while (j < s.size() && ascii_lower(s[j]) == ascii_lower(c)) ++j;
            const auto width = static_cast<uint8_t>(j - i > 255 ? 255 : j - i);
            switch (ascii_lower(c)) {
            case 'y': add(tokens, TokenKind::year, width); break;
            // Three or more letters make a month name at once, which resolve_minutes does not
            // touch, so mmm stays a month even beside hours.
            case 'm': add(tokens, width >= 3 ? TokenKind::month_name : TokenKind::month, width); break;
            case 'd': add(tokens, width >= 3 ? TokenKind::day_name : TokenKind::day, width); break;
            case 'h': add(tokens, TokenKind::hour, width); break;
            default: add(tokens, TokenKind::second, width); break;
            }
            i = j;
        } else {
            const size_t n = utf8_length(static_cast<unsigned char>(c));
            add_literal(tokens, s.substr(i, n));
            i += n;
        }
    }
}

// An "m" beside hours or seconds counts minutes, not months.
void resolve_minutes(std::vector<FormatToken>& tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::month) continue;
        bool minute = false;
        // Only the nearest token that is not a literal decides. In h:mm the colon is skipped, the
        // hour is found and mm becomes minutes; in yyyy-mm the year is found and mm stays a month.
        for (size_t j = i; j-- > 0;) {
            const TokenKind k = tokens[j].kind;
            if (k == TokenKind::literal) continue;
            minute = k == TokenKind::hour || k == TokenKind::elapsed_hours;
            break;
        }
        // Looks ahead only when nothing before settled it, as in mm:ss, where the seconds that
        // follow make mm minutes.
        for (size_t j = i + 1; !minute && j < tokens.size(); ++j) {
            const TokenKind k = tokens[j].kind;
            if (k == TokenKind::literal) continue;
            minute = k == TokenKind::second || k == TokenKind::elapsed_seconds;
            break;
        }
        if (minute) tokens[i].kind = TokenKind::minute;
    }
}

// Gives digits their roles first, then resolves commas, then counts. The comma step reads the
// roles, and the counts must see the final tokens.
void classify_number_section(FormatSection& section) {
    auto& tokens = section.tokens;
    // The token count stands for "no slash found".
    size_t slash = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == TokenKind::fraction_slash) {
            slash = i;
            break;
        }
    bool has_digit_before_slash = false;
    for (size_t i = 0; i < slash && slash < tokens.size(); ++i)
        has_digit_before_slash = has_digit_before_slash || tokens[i].kind == TokenKind::digit;
    const bool fraction = slash < tokens.size() && has_digit_before_slash;
    // With no digit before it a slash has no numerator to divide, so it is shown as text and the
    // section is an ordinary number.
    if (slash < tokens.size() && !fraction) {
        tokens[slash].kind = TokenKind::literal;
        tokens[slash].text = "/";
    }
    section.fraction = fraction;

    if (fraction) {
        // The last run of digits before the slash is the numerator; digits before it are the whole part.
        size_t j = slash;
        while (j > 0 && tokens[j - 1].kind == TokenKind::digit) --j;
        for (size_t i = j; i < slash; ++i) tokens[i].role = DigitRole::numerator;
        for (size_t i = 0; i < j; ++i)
            if (tokens[i].kind == TokenKind::digit) {
                tokens[i].role = DigitRole::integer;
                section.has_integer_part = true;
            }
        for (size_t i = slash + 1; i < tokens.size(); ++i)
            if (tokens[i].kind == TokenKind::digit) tokens[i].role = DigitRole::denominator;
    } else {
        // The role only moves forward, so a point after the exponent does not bring it back to the
        // fraction. 0.00E+00 gives one integer, two fraction and two exponent digits.
        DigitRole role = DigitRole::integer;
        for (auto& t : tokens) {
            if (t.kind == TokenKind::decimal_point && role == DigitRole::integer)
                role = DigitRole::fraction;
            else if (t.kind == TokenKind::exponent)
                role = DigitRole::exponent;
            else if (t.kind == TokenKind::digit)
                t.role = role;
        }
    }

    // Commas between whole-number digits group thousands; commas after the last digit scale by 1000.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::comma) continue;
        // In #,##0.0, the first comma has whole-number digits on both sides and turns on grouping;
        // the last has no digit after it and divides by 1000 once. In ,0 no digit comes before the
        // comma, so it is shown.
        bool digit_before = false, integer_digit_after = false;
        for (size_t j = 0; j < i; ++j) digit_before = digit_before || tokens[j].kind == TokenKind::digit;
        for (size_t j = i + 1; j < tokens.size(); ++j) {
            if (tokens[j].kind == TokenKind::decimal_point || tokens[j].kind == TokenKind::exponent) break;
            if (tokens[j].kind == TokenKind::digit && tokens[j].role == DigitRole::integer) integer_digit_after = true;
        }
        bool digit_after = false;
        for (size_t j = i + 1; j < tokens.size(); ++j) digit_after = digit_after || tokens[j].kind == TokenKind::digit;
        if (digit_before && integer_digit_after) {
            section.grouping = true;
            // The token is emptied rather than erased, so the positions this loop walks stay
            // valid.
            tokens[i].kind = TokenKind::literal;
            tokens[i].text.clear();
        } else if (digit_before && !digit_after) {
            ++section.scale_thousands;
            tokens[i].kind = TokenKind::literal;
            tokens[i].text.clear();
        } else {
            tokens[i].kind = TokenKind::literal;
            tokens[i].text = ",";
        }
    }
    for (const auto& t : tokens) {
        // Signs are counted one by one: 0%% gives 2.
        if (t.kind == TokenKind::percent) ++section.percent;
        if (t.kind != TokenKind::digit) continue;
        switch (t.role) {
        case DigitRole::integer: ++section.integer_digits; break;
        case DigitRole::fraction: ++section.fraction_digits; break;
        case DigitRole::exponent: ++section.exponent_digits; break;
        case DigitRole::numerator: ++section.numerator_digits; break;
        case DigitRole::denominator: ++section.denominator_digits; break;
        }
    }
}

// One date token makes the whole section a date, even beside digits or @; next comes text, then
// General, and a plain number is what remains. Only the last two get digit roles and counts, so in
// the others those fields keep their defaults.
FormatSection parse_section(std::string_view code) {
    FormatSection section;
    tokenize(code, section);
    resolve_minutes(section.tokens);
    bool date = false, text = false, general = false;
    for (const auto& t : section.tokens) {
        date = date || is_date_kind(t.kind);
        text = text || t.kind == TokenKind::text;
        general = general || t.kind == TokenKind::general;
    }
    if (date) {
        section.kind = SectionKind::date;
        for (auto& t : section.tokens) {
            // The widest subsecond part sets the precision for the section, so the time is rounded
            // once for all its parts.
            if (t.kind == TokenKind::subsecond)
                section.subsecond_digits = std::max<int>(section.subsecond_digits, t.width);
            // Digits, points and commas in a date section are shown as written.
            if (t.kind == TokenKind::digit) {
                t.kind = TokenKind::literal;
                t.text = std::string(1, t.digit);
            } else if (t.kind == TokenKind::decimal_point) {
                t.kind = TokenKind::literal;
                t.text = ".";
            } else if (t.kind == TokenKind::comma) {
                t.kind = TokenKind::literal;
                t.text = ",";
            } else if (t.kind == TokenKind::percent) {
                t.kind = TokenKind::literal;
                t.text = "%";
            } else if (t.kind == TokenKind::fraction_slash) {
                t.kind = TokenKind::literal;
                t.text = "/";
            }
        }
    } else if (text) {
        section.kind = SectionKind::text;
    } else {
        section.kind = general ? SectionKind::general : SectionKind::number;
        classify_number_section(section);
    }
    return section;
}

}  // namespace

// Compares exactly, with no tolerance. A NaN matches only not_equal.
bool FormatCondition::matches(double v) const {
    switch (op) {
    case Op::less: return v < value;
    case Op::less_equal: return v <= value;
    case Op::greater: return v > value;
    case Op::greater_equal: return v >= value;
    case Op::equal: return v == value;
    case Op::not_equal: return v != value;
    }
    return false;
}

// Only the first section decides: a date in a later section does not make the format a date.
bool NumberFormat::is_date() const { return !sections.empty() && sections[0].kind == SectionKind::date; }

NumberFormat parse_number_format(std::string_view code) {
    NumberFormat format;
    size_t start = 0;
    bool quoted = false, bracket = false;
    // Runs one step past the last character, where the final piece is closed as if by a semicolon,
    // even inside an unclosed quote or bracket. So 0;-0 gives two sections.
    for (size_t i = 0; i <= code.size(); ++i) {
        if (i < code.size()) {
            const char c = code[i];
            // While a quote is open a bracket means nothing, and the other way round, so at most
            // one of the two flags is set.
            if (quoted) {
                quoted = c != '"';
                continue;
            }
            if (bracket) {
                bracket = c != ']';
                continue;
            }
            if (c == '"') {
                quoted = true;
                continue;
            }
            if (c == '[') {
                bracket = true;
                continue;
            }
            // The character after these is not a separator, so \; stays in its section. Skipping
            // one byte is enough: the later bytes of a multi-byte character match none of the
            // tests here.
            if (c == '\\' || c == '_' || c == '*') {
                ++i;
                continue;
            }
            if (c != ';') continue;
        }
        // Empty pieces are kept so that positions hold: 0;; gives three sections, the last two
        // without tokens. Pieces after the fourth are dropped.
        if (format.sections.size() < 4) format.sections.push_back(parse_section(code.substr(start, i - start)));
        start = i + 1;
    }
    // The first text section counts wherever it stands: 0;@ gives index 1. With none, text_section
    // stays -1.
    for (size_t i = 0; i < format.sections.size(); ++i)
        if (format.sections[i].kind == SectionKind::text) {
            format.text_section = static_cast<int>(i);
            break;
        }
    // An empty code, or one with nothing to show such as [Red], is read as General. A lone
    // semicolon makes two empty sections and is left as it is.
    if (format.sections.empty() || (format.sections.size() == 1 && format.sections[0].tokens.empty()))
        format.sections.assign(1, parse_section("General"));
    return format;
}

}  // namespace zarvo::tabular
