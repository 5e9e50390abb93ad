/*
 * Writes JSON token by token into one string. Value calls pass through before_value(), which adds
 * the comma and line break the position needs, or nothing directly after a key. The begin calls
 * push a level that close() pops, so callers must pair begin with end and follow each key() with
 * one value. Strings and keys share append_json_string(), which escapes and checks UTF-8 in one
 * pass, then repairs or refuses ill-formed text as the options say.
 */
#include "wire/writer.hpp"

#include "wire/plain_run.hpp"
#include "wire/utf8.hpp"
#include "wire/utf8_sequence.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace zarvo::wire {
namespace {

// 0: copy as is; otherwise the character after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> escape_table = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

void append_escape(std::string& out, char c) {
    // char may be signed, so without the cast a byte of 0x80 or more could give a negative index.
    const char e = escape_table[static_cast<unsigned char>(c)];
    out.push_back('\\');
    if (e == 'u') {
        static constexpr char hex[] = "0123456789abcdef";
        out.append("u00");
        out.push_back(hex[(c >> 4) & 0xF]);
        out.push_back(hex[c & 0xF]);
    } else {
        out.push_back(e);
    }
}

// Copies `text` escaped and checks its UTF-8 in the same pass, so a large string is read from
// memory once: each block is scanned while it is still in cache from the copy before, and copied
// as it was scanned. Where an ill-formed sequence starts, having copied what came before it; npos
// when there is none.
std::size_t append_escaped_checked(std::string& out, std::string_view text) {
    constexpr std::size_t block = 64 * 1024;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at + plain_run<true>(text.substr(at, std::min(block, text.size() - at)));
        // Well-formed multi-byte sequences extend the stretch and are copied together with the
        // plain run. They are checked against the whole rest of the text, not the block, so one
        // that crosses a block boundary is not taken for truncated.
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
            const Utf8Sequence sequence = utf8_sequence_at(text.substr(end));
            if (!sequence.well_formed) {
                out.append(text.data() + at, end - at);
                return end;
            }
            end += sequence.length;
        }
        out.append(text.data() + at, end - at);
        at = end;
        // The stretch may also have ended at the block limit or at plain ASCII after a multi-byte
        // sequence. Then there is nothing to escape and the next round goes on from here.
        if (at < text.size() && is_special(text[at])) append_escape(out, text[at++]);
    }
    return std::string_view::npos;
}

// Room for `more` bytes after what `out` holds. When they outgrow it, half as much again is kept
// spare: a large string is then written into its message's final buffer, and the brackets, escapes
// and small members after it fit without moving it to a larger one.
void make_room(std::string& out, std::size_t more) {
    const std::size_t needed = out.size() + more;
    // With 10 bytes held and 100 to come, needed is 110 and 165 are reserved.
    if (needed > out.capacity()) out.reserve(needed + needed / 2);
}

}  // namespace

bool append_json_string(std::string& out, std::string_view text, bool replace_invalid) {
    const std::size_t start = out.size();
    // Counts the two quotes but not the escapes, which can make the text longer than this.
    make_room(out, text.size() + 2);
    out.push_back('"');
    if (append_escaped_checked(out, text) != std::string_view::npos) {
        // Drops the opening quote and the part already copied, so a refusal leaves `out` as it was
        // and a repair starts afresh.
        out.resize(start);
        if (!replace_invalid) return false;
        out.push_back('"');
        // The repaired text is valid UTF-8, so this second pass cannot stop early and its result
        // is not looked at.
        append_escaped_checked(out, utf8_lossy(text));
    }
    out.push_back('"');
    return true;
}

std::string format_double(double v) {
    std::array<char, 32> buf;
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    std::string text(buf.data(), ec == std::errc{} ? end : buf.data());
    // A point or exponent already marks the text as a double, and "n" catches inf and nan. So 5
    // becomes "5.0", while "1e+30" stays as it is.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

JsonWriter::JsonWriter(WriteOptions options) : options_(options) {}

void JsonWriter::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
    // The comma and indentation of a member were written before its key, so its value adds
    // neither.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    // The depth is the number of open levels: inside an array within an object a value is indented
    // by four spaces.
    if (options_.pretty) newline_indent(levels_.size());
}

void JsonWriter::null() {
    before_value();
    out_.append("null");
}

void JsonWriter::boolean(bool v) {
    before_value();
    out_.append(v ? "true" : "false");
}

void JsonWriter::integer(std::int64_t v) {
    before_value();
    // The longest 64-bit values take 20 characters, sign included, so the conversion always fits.
    std::array<char, 24> buf;
    out_.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

void JsonWriter::integer(std::uint64_t v) {
    before_value();
    std::array<char, 24> buf;
    out_.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

void JsonWriter::number(double v) {
    before_value();
    if (!std::isfinite(v)) {
        out_.append("null");
        return;
    }
    out_.append(format_double(v));
}

void JsonWriter::string(std::string_view v) {
    before_value();
    if (!append_json_string(out_, v, !options_.fail_on_invalid_utf8)) {
        throw WriteError(field_.empty() ? std::string("invalid UTF-8 in a string")
                                        : "invalid UTF-8 in field `" + field_ + "`");
    }
}

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    levels_.push_back({true, true});
}

void JsonWriter::key(std::string_view k) {
    before_value();
    // Kept for the error message in string(). A string inside an array is reported under the last
    // key written.
    field_.assign(k);
    if (!append_json_string(out_, k, !options_.fail_on_invalid_utf8)) {
        throw WriteError("invalid UTF-8 in a key");
    }
    out_.append(options_.pretty ? ": " : ":");
    after_key_ = true;
}

void JsonWriter::close(char bracket) {
    // Read before the pop destroys the level. An empty container closes on the same line, as {} or
    // [], even when pretty; otherwise the indentation uses the outer depth, which lines the
    // bracket up with the line that opened it. A level must be open.
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && options_.pretty) newline_indent(levels_.size());
    out_.push_back(bracket);
}

void JsonWriter::end_object() { close('}'); }

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back({false, true});
}

void JsonWriter::end_array() { close(']'); }

void JsonWriter::json(const JsonValue& v) {
    switch (v.kind()) {
    case boost::json::kind::null: null(); break;
    case boost::json::kind::bool_: boolean(v.get_bool()); break;
    case boost::json::kind::int64: integer(v.get_int64()); break;
    case boost::json::kind::uint64: integer(v.get_uint64()); break;
    case boost::json::kind::double_: number(v.get_double()); break;
    case boost::json::kind::string: string(v.get_string()); break;
    case boost::json::kind::array:
        begin_array();
        for (const auto& item : v.get_array()) json(item);
        end_array();
        break;
    case boost::json::kind::object: {
        const auto& obj = v.get_object();
        // Sorting pointers leaves the const object in its own order and copies no values. They
        // stay valid because the object is not changed while they are in use.
        std::vector<const boost::json::key_value_pair*> sorted;
        sorted.reserve(obj.size());
        for (const auto& kv : obj) sorted.push_back(&kv);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
        begin_object();
        for (const auto* kv : sorted) {
            key(kv->key());
            json(kv->value());
        }
        end_object();
        break;
    }
    }
}

}  // namespace zarvo::wire
