#include <cctype>
#include <cstdlib>

#include "tabular/number_format.hpp"

namespace zarvo::tabular {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lower(s[at + i]) != lower(word[i])) return false;
    return true;
}

// Length of the UTF-8 sequence that starts with byte c (1 for stray continuation bytes).
size_t utf8_length(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

void add_literal(std::vector<FormatToken>& tokens, std::string_view text) {
    if (!tokens.empty() && tokens.back().kind == TokenKind::kLiteral) {
        tokens.back().text.append(text);
    } else {
        FormatToken t;
        t.kind = TokenKind::kLiteral;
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
        const size_t dash = inner.find('-');
        add_literal(section.tokens,
                    inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
        return;
    }
    const char first = lower(inner[0]);
    if (first == 'h' || first == 'm' || first == 's') {
        bool same = true;
        for (char c : inner) same = same && lower(c) == first;
        if (same) {
            add(section.tokens,
                first == 'h'   ? TokenKind::kElapsedHours
                : first == 'm' ? TokenKind::kElapsedMinutes
                               : TokenKind::kElapsedSeconds,
                static_cast<uint8_t>(inner.size()));
            return;
        }
    }
    if (first == '<' || first == '>' || first == '=') {
        FormatCondition cond{FormatCondition::Op::kEqual, 0};
        size_t n = 1;
        if (inner.substr(0, 2) == "<=") {
            cond.op = FormatCondition::Op::kLessEqual;
            n = 2;
        } else if (inner.substr(0, 2) == ">=") {
            cond.op = FormatCondition::Op::kGreaterEqual;
            n = 2;
        } else if (inner.substr(0, 2) == "<>") {
            cond.op = FormatCondition::Op::kNotEqual;
            n = 2;
        } else if (first == '<')
            cond.op = FormatCondition::Op::kLess;
        else if (first == '>')
            cond.op = FormatCondition::Op::kGreater;
        const std::string number(inner.substr(n));
        char* end = nullptr;
        cond.value = std::strtod(number.c_str(), &end);
        if (end != number.c_str()) section.condition = cond;
        return;
    }
    // Colours ([Red], [Color10]) and anything unknown change nothing in a text rendering.
}

bool is_date_letter(char c) {
    c = lower(c);
    return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's';
}

bool is_date_kind(TokenKind k) {
    switch (k) {
    case TokenKind::kYear:
    case TokenKind::kMonth:
    case TokenKind::kMonthName:
    case TokenKind::kDay:
    case TokenKind::kDayName:
    case TokenKind::kHour:
    case TokenKind::kMinute:
    case TokenKind::kSecond:
    case TokenKind::kSubsecond:
    case TokenKind::kAmPm:
    case TokenKind::kElapsedHours:
    case TokenKind::kElapsedMinutes:
    case TokenKind::kElapsedSeconds: return true;
    default: return false;
    }
}

void tokenize(std::string_view s, FormatSection& section) {
    auto& tokens = section.tokens;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            const size_t close = s.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? s.size() : close;
            add_literal(tokens, s.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\\') {
            if (i + 1 < s.size()) {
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
            add(tokens, TokenKind::kGeneral);
            i += 7;
        } else if (c == '0' || c == '#' || c == '?') {
            FormatToken t;
            t.kind = TokenKind::kDigit;
            t.digit = c;
            tokens.push_back(t);
            ++i;
        } else if (c == '.') {
            const bool after_seconds = !tokens.empty() && (tokens.back().kind == TokenKind::kSecond ||
                                                           tokens.back().kind == TokenKind::kElapsedSeconds);
            size_t zeros = 0;
            while (i + 1 + zeros < s.size() && s[i + 1 + zeros] == '0') ++zeros;
            if (after_seconds && zeros > 0) {
                add(tokens, TokenKind::kSubsecond, static_cast<uint8_t>(zeros > 3 ? 3 : zeros));
                i += 1 + zeros;
            } else {
                bool seen = false;
                for (const auto& t : tokens) seen = seen || t.kind == TokenKind::kDecimalPoint;
                if (seen)
                    add_literal(tokens, ".");
                else
                    add(tokens, TokenKind::kDecimalPoint);
                ++i;
            }
        } else if (c == ',') {
            add(tokens, TokenKind::kComma);
            ++i;
        } else if (c == '%') {
            add(tokens, TokenKind::kPercent);
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            add(tokens, TokenKind::kExponent, 0, std::string{'E', s[i + 1]});
            i += 2;
        } else if (c == '/') {
            add(tokens, TokenKind::kFractionSlash);
            ++i;
            if (i < s.size() && s[i] >= '1' && s[i] <= '9') {
                size_t j = i;
                while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
                section.fixed_denominator = std::strtoll(std::string(s.substr(i, j - i)).c_str(), nullptr, 10);
                i = j;
            }
        } else if (c == '@') {
            add(tokens, TokenKind::kText);
            ++i;
        } else if (starts_with_ci(s, i, "am/pm")) {
            add(tokens, TokenKind::kAmPm, 0, "AM/PM");
            i += 5;
        } else if (starts_with_ci(s, i, "a/p")) {
            add(tokens, TokenKind::kAmPm, 0, std::string(s.substr(i, 3)));
            i += 3;
        } else if (is_date_letter(c)) {
            size_t j = i;
            while (j < s.size() && lower(s[j]) == lower(c)) ++j;
            const auto width = static_cast<uint8_t>(j - i > 255 ? 255 : j - i);
            switch (lower(c)) {
            case 'y': add(tokens, TokenKind::kYear, width); break;
            case 'm': add(tokens, width >= 3 ? TokenKind::kMonthName : TokenKind::kMonth, width); break;
            case 'd': add(tokens, width >= 3 ? TokenKind::kDayName : TokenKind::kDay, width); break;
            case 'h': add(tokens, TokenKind::kHour, width); break;
            default: add(tokens, TokenKind::kSecond, width); break;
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
        if (tokens[i].kind != TokenKind::kMonth) continue;
        bool minute = false;
        for (size_t j = i; j-- > 0;) {
            const TokenKind k = tokens[j].kind;
            if (k == TokenKind::kLiteral) continue;
            minute = k == TokenKind::kHour || k == TokenKind::kElapsedHours;
            break;
        }
        for (size_t j = i + 1; !minute && j < tokens.size(); ++j) {
            const TokenKind k = tokens[j].kind;
            if (k == TokenKind::kLiteral) continue;
            minute = k == TokenKind::kSecond || k == TokenKind::kElapsedSeconds;
            break;
        }
        if (minute) tokens[i].kind = TokenKind::kMinute;
    }
}

void classify_number_section(FormatSection& section) {
    auto& tokens = section.tokens;
    size_t slash = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == TokenKind::kFractionSlash) {
            slash = i;
            break;
        }
    bool has_digit_before_slash = false;
    for (size_t i = 0; i < slash && slash < tokens.size(); ++i)
        has_digit_before_slash = has_digit_before_slash || tokens[i].kind == TokenKind::kDigit;
    const bool fraction = slash < tokens.size() && has_digit_before_slash;
    if (slash < tokens.size() && !fraction) {
        tokens[slash].kind = TokenKind::kLiteral;
        tokens[slash].text = "/";
    }
    section.fraction = fraction;

    if (fraction) {
        // The last run of digits before the slash is the numerator; digits before it are the whole part.
        size_t j = slash;
        while (j > 0 && tokens[j - 1].kind == TokenKind::kDigit) --j;
        for (size_t i = j; i < slash; ++i) tokens[i].role = DigitRole::kNumerator;
        for (size_t i = 0; i < j; ++i)
            if (tokens[i].kind == TokenKind::kDigit) {
                tokens[i].role = DigitRole::kInteger;
                section.has_integer_part = true;
            }
        for (size_t i = slash + 1; i < tokens.size(); ++i)
            if (tokens[i].kind == TokenKind::kDigit) tokens[i].role = DigitRole::kDenominator;
    } else {
        DigitRole role = DigitRole::kInteger;
        for (auto& t : tokens) {
            if (t.kind == TokenKind::kDecimalPoint && role == DigitRole::kInteger)
                role = DigitRole::kFraction;
            else if (t.kind == TokenKind::kExponent)
                role = DigitRole::kExponent;
            else if (t.kind == TokenKind::kDigit)
                t.role = role;
        }
    }

    // Commas between whole-number digits group thousands; commas after the last digit scale by 1000.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::kComma) continue;
        bool digit_before = false, integer_digit_after = false;
        for (size_t j = 0; j < i; ++j) digit_before = digit_before || tokens[j].kind == TokenKind::kDigit;
        for (size_t j = i + 1; j < tokens.size(); ++j) {
            if (tokens[j].kind == TokenKind::kDecimalPoint || tokens[j].kind == TokenKind::kExponent) break;
            if (tokens[j].kind == TokenKind::kDigit && tokens[j].role == DigitRole::kInteger)
                integer_digit_after = true;
        }
        bool digit_after = false;
        for (size_t j = i + 1; j < tokens.size(); ++j) digit_after = digit_after || tokens[j].kind == TokenKind::kDigit;
        if (digit_before && integer_digit_after) {
            section.grouping = true;
            tokens[i].kind = TokenKind::kLiteral;
            tokens[i].text.clear();
        } else if (digit_before && !digit_after) {
            ++section.scale_thousands;
            tokens[i].kind = TokenKind::kLiteral;
            tokens[i].text.clear();
        } else {
            tokens[i].kind = TokenKind::kLiteral;
            tokens[i].text = ",";
        }
    }
    for (const auto& t : tokens) {
        if (t.kind == TokenKind::kPercent) ++section.percent;
        if (t.kind != TokenKind::kDigit) continue;
        switch (t.role) {
        case DigitRole::kInteger: ++section.integer_digits; break;
        case DigitRole::kFraction: ++section.fraction_digits; break;
        case DigitRole::kExponent: ++section.exponent_digits; break;
        case DigitRole::kNumerator: ++section.numerator_digits; break;
        case DigitRole::kDenominator: ++section.denominator_digits; break;
        }
    }
}

FormatSection parse_section(std::string_view code) {
    FormatSection section;
    tokenize(code, section);
    resolve_minutes(section.tokens);
    bool date = false, text = false, general = false;
    for (const auto& t : section.tokens) {
        date = date || is_date_kind(t.kind);
        text = text || t.kind == TokenKind::kText;
        general = general || t.kind == TokenKind::kGeneral;
    }
    if (date) {
        section.kind = SectionKind::kDate;
        for (auto& t : section.tokens) {
            if (t.kind == TokenKind::kSubsecond)
                section.subsecond_digits = std::max<int>(section.subsecond_digits, t.width);
            // Digits, points and commas in a date section are shown as written.
            if (t.kind == TokenKind::kDigit) {
                t.kind = TokenKind::kLiteral;
                t.text = std::string(1, t.digit);
            } else if (t.kind == TokenKind::kDecimalPoint) {
                t.kind = TokenKind::kLiteral;
                t.text = ".";
            } else if (t.kind == TokenKind::kComma) {
                t.kind = TokenKind::kLiteral;
                t.text = ",";
            } else if (t.kind == TokenKind::kPercent) {
                t.kind = TokenKind::kLiteral;
                t.text = "%";
            } else if (t.kind == TokenKind::kFractionSlash) {
                t.kind = TokenKind::kLiteral;
                t.text = "/";
            }
        }
    } else if (text) {
        section.kind = SectionKind::kText;
    } else {
        section.kind = general ? SectionKind::kGeneral : SectionKind::kNumber;
        classify_number_section(section);
    }
    return section;
}

}  // namespace

bool FormatCondition::matches(double v) const {
    switch (op) {
    case Op::kLess: return v < value;
    case Op::kLessEqual: return v <= value;
    case Op::kGreater: return v > value;
    case Op::kGreaterEqual: return v >= value;
    case Op::kEqual: return v == value;
    case Op::kNotEqual: return v != value;
    }
    return false;
}

bool NumberFormat::is_date() const { return !sections.empty() && sections[0].kind == SectionKind::kDate; }

NumberFormat parse_number_format(std::string_view code) {
    NumberFormat format;
    size_t start = 0;
    bool quoted = false, bracket = false;
    for (size_t i = 0; i <= code.size(); ++i) {
        if (i < code.size()) {
            const char c = code[i];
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
            if (c == '\\' || c == '_' || c == '*') {
                ++i;
                continue;
            }
            if (c != ';') continue;
        }
        if (format.sections.size() < 4) format.sections.push_back(parse_section(code.substr(start, i - start)));
        start = i + 1;
    }
    for (size_t i = 0; i < format.sections.size(); ++i)
        if (format.sections[i].kind == SectionKind::kText) {
            format.text_section = static_cast<int>(i);
            break;
        }
    if (format.sections.empty() || (format.sections.size() == 1 && format.sections[0].tokens.empty()))
        format.sections.assign(1, parse_section("General"));
    return format;
}

}  // namespace zarvo::tabular
