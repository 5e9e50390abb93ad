/*
 * Cuts the exact text of "id" and "args" out of a JSON request line without building a tree.
 * scan_request_fields drives a Scanner whose position moves forward over key, colon, value and
 * comma until a comma is missing or a piece fails, and what was found before that stays in the
 * result. The id must also pass is_json_scalar, a strict grammar check, while args are delimited
 * but not validated. The returned views point into the caller's line, so that buffer must outlive
 * them.
 */
#include "wire/request_fields.hpp"

#include "wire/plain_run.hpp"
#include "wire/utf8.hpp"

#include <cctype>

namespace zarvo::wire {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // The caller must rule out at_end() first, because indexing a string_view makes no bounds
    // check.
    char peek() const { return text_[pos_]; }
    void skip_space() {
        while (!at_end() && is_space(peek())) ++pos_;
    }
    bool take(char c) {
        skip_space();
        if (at_end() || peek() != c) return false;
        ++pos_;
        return true;
    }

    // A string from its opening quote; the whole token, or none when it never closes.
    std::optional<std::string_view> string() {
        // Expects pos_ on the opening quote. An unclosed string moves pos_ to the end, so the scan
        // cannot resume inside it.
        const std::size_t start = pos_;
        const std::size_t end = closing_quote(text_, start + 1);
        if (end == std::string_view::npos) {
            pos_ = text_.size();
            return std::nullopt;
        }
        pos_ = end + 1;
        return text_.substr(start, pos_ - start);
    }

    // One value of any kind, skipped by counting brackets outside strings (no depth limit, no
    // recursion); the whole token, or none when the text ends first.
    std::optional<std::string_view> value() {
        skip_space();
        if (at_end()) return std::nullopt;
        const std::size_t start = pos_;
        const char first = peek();
        if (first == '"') return string();
        if (first == '{' || first == '[') {
            // Both bracket kinds share one counter and are not matched against each other. In
            // {"a":"}"} the inner brace is passed over by string(), so depth goes to 1 and back to
            // 0 at the last brace.
            std::size_t depth = 0;
            while (!at_end()) {
                const char c = peek();
                if (c == '"') {
                    if (!string()) return std::nullopt;
                    continue;
                }
                ++pos_;
                if (c == '{' || c == '[') ++depth;
                if ((c == '}' || c == ']') && --depth == 0) return text_.substr(start, pos_ - start);
            }
            return std::nullopt;
        }
        while (!at_end() && !is_space(peek()) && peek() != ',' && peek() != '}' && peek() != ']') ++pos_;
        // Nothing was consumed, as at the comma in {"id":,"args":1}, so there is no token to
        // return.
        if (pos_ == start) return std::nullopt;
        return text_.substr(start, pos_ - start);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool is_json_number(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    // A leading zero must stand alone: for "01" the zero is taken, i stops at 1, and the final
    // comparison with size 2 fails.
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

bool is_json_string(std::string_view t) {
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    const std::string_view body = t.substr(1, t.size() - 2);
    if (!is_valid_utf8(body)) return false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c < 0x20 || c == '"') return false;
        if (c != '\\') continue;
        // The backslash was the last byte of the body, so its escape has no letter.
        if (++i >= body.size()) return false;
        const char e = body[i];
        if (e == 'u') {
            // The four hex digits sit at i + 1 to i + 4, so i + 4 must still be a valid index.
            if (i + 4 >= body.size()) return false;
            for (int k = 1; k <= 4; ++k) {
                if (!std::isxdigit(static_cast<unsigned char>(body[i + k]))) return false;
            }
            i += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_json_scalar(std::string_view text) {
    return text == "null" || text == "true" || text == "false" || is_json_number(text) || is_json_string(text);
}

RequestFields scan_request_fields(std::string_view line) {
    RequestFields fields;
    bool escaped_key = false;
    Scanner scan(line);
    if (!scan.take('{')) return fields;
    if (scan.take('}')) return fields;
    do {
        scan.skip_space();
        if (scan.at_end() || scan.peek() != '"') break;
        const auto key = scan.string();
        if (!key || !scan.take(':')) break;
        const auto value = scan.value();
        if (!value) break;
        if (key->find('\\') != std::string_view::npos) escaped_key = true;
        // The key token still has its quotes, hence the quoted literal. A later id that is no
        // scalar clears an earlier good one.
        if (*key == "\"id\"") fields.id = is_json_scalar(*value) ? value : std::nullopt;
        if (*key == "\"args\"") fields.args = value;
    } while (scan.take(','));
    // A key spelled with escapes could name "args" where the flat scan cannot see it; its text
    // is then not trusted to be the arguments a parser would take.
    if (escaped_key) fields.args.reset();
    return fields;
}

}  // namespace zarvo::wire
