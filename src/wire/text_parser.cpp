// JSON text into a Node tree through Boost.JSON's basic_parser, with a handler of our own that
// keeps repeated keys (Boost's value parser silently keeps only the last, so a record could not
// refuse them) and exact number kinds.
// Positions are filled in afterwards by one scan over the text, which Boost has then validated.
#include "wire/parse_tree.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include "wire/plain_run.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zarvo::wire {
namespace {

using boost::json::error_code;
using boost::json::string_view;

// Builds the tree from parser events. Each open container waits on stack_, and a finished value
// goes through attach into the container on top, or into root when none is open. For {"a":[1]} the
// object is pushed, the key adds a member, the array is pushed, 1 joins its items, and each close
// hands the finished node to its parent.
class TreeHandler {
public:
    // basic_parser requires these four limits from its handler. They are set to the largest
    // size_t, so sizes are not bounded here; nesting is bounded by the max_depth option set in
    // parse_text.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    Node root;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return open(Node::Kind::object); }
    bool on_object_end(std::size_t, error_code&) { return close(); }
    bool on_array_begin(error_code&) { return open(Node::Kind::array); }
    bool on_array_end(std::size_t, error_code&) { return close(); }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        // The parser may deliver a key, string or number in pieces. They gather in text_, and the
        // event that ends the token must leave text_ empty for the next one.
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        text_.append(s.data(), s.size());
        after_key_ = true;
        // The member is added before its value is known, and attach later fills the last member's
        // value. No lookup is made for an equal key, which is how repeated keys survive in
        // document order.
        Member& m = stack_.back().members.emplace_back();
        m.key = std::move(text_);
        // A moved-from string has an unspecified value, so it is cleared before the next token
        // appends to it.
        text_.clear();
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        text_.append(s.data(), s.size());
        Node n;
        n.kind = Node::Kind::string;
        n.string = std::move(text_);
        text_.clear();
        return attach(std::move(n));
    }
    bool on_number_part(string_view s, error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t v, string_view s, error_code&) {
        // The digits are needed just for the sign test below, since v is 0 for both "0" and "-0".
        // Appending to the earlier parts keeps the minus sign at index 0 even when the number
        // arrived in pieces.
        text_.append(s.data(), s.size());
        Node n;
        if (v == 0 && !text_.empty() && text_[0] == '-') {
            // "-0" is a float for the reader, as serde_json has it, so no unsigned field takes it.
            n.kind = Node::Kind::float64;
            n.float64 = -0.0;
        } else {
            n.kind = Node::Kind::int64;
            n.int64 = v;
        }
        text_.clear();
        return attach(std::move(n));
    }
    bool on_uint64(std::uint64_t v, string_view, error_code&) {
        // v already holds the whole number, so the gathered parts are dropped; left in place, they
        // would be prepended to the next key or string.
        text_.clear();
        Node n;
        n.kind = Node::Kind::uint64;
        n.uint64 = v;
        return attach(std::move(n));
    }
    bool on_double(double v, string_view, error_code& ec) {
        text_.clear();
        if (!std::isfinite(v)) {
            // "1e999": no wire value is infinite, and writing it back would turn it into null.
            ec = boost::json::error::exponent_overflow;
            // Returning false stops the parser, and the code set in ec is the one syntax_message
            // turns into "number out of range".
            return false;
        }
        Node n;
        n.kind = Node::Kind::float64;
        n.float64 = v;
        return attach(std::move(n));
    }
    bool on_bool(bool v, error_code&) {
        Node n;
        n.kind = Node::Kind::boolean;
        n.boolean = v;
        return attach(std::move(n));
    }
    bool on_null(error_code&) { return attach(Node{}); }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

    // Where the parser stood when it stopped, for naming what it expected.
    bool in_object() const { return !stack_.empty() && stack_.back().kind == Node::Kind::object; }
    bool in_array() const { return !stack_.empty() && stack_.back().kind == Node::Kind::array; }
    bool after_key() const { return after_key_; }

private:
    bool open(Node::Kind kind) {
        after_key_ = false;
        stack_.emplace_back().kind = kind;
        return true;
    }
    // The node is moved out before pop_back destroys its slot. After the pop, the top of the stack
    // is the parent, which is where attach must put it.
    bool close() {
        Node n = std::move(stack_.back());
        stack_.pop_back();
        return attach(std::move(n));
    }
    bool attach(Node n) {
        after_key_ = false;
        // With no container open, the value is the document itself, whether a lone scalar or the
        // outermost container just closed.
        if (stack_.empty()) {
            root = std::move(n);
        } else if (stack_.back().kind == Node::Kind::array) {
            stack_.back().items.push_back(std::move(n));
        } else {
            // Relies on on_key having added a member first; the parser's order of events, a key
            // before each object value, guarantees it.
            stack_.back().members.back().value = std::move(n);
        }
        return true;
    }
    // Open containers, outermost first. A parent holds no trace of an open child until that child
    // closes, so growing this vector moves nodes without breaking links between them.
    std::vector<Node> stack_;
    std::string text_;
    bool after_key_ = false;
};

// Walks valid JSON text in document order and records where each value and key ends.
class PositionScan {
public:
    explicit PositionScan(std::string_view text) : text_(text) {}

    // The node must come from this same text, with members in document order and repeats kept,
    // since the tree steers the walk. There are few bounds checks, so the text must already be
    // validated. In {"a":12} the key ends at column 4, the number at column 7 and the object at
    // column 8.
    void value(Node& node) {
        skip_space();
        const char c = text_[pos_];
        if (c == '{') {
            advance();
            for (Member& m : node.members) {
                skip_space();
                // The comma before a member is consumed at the start of its round, so the first
                // round finds none.
                if (text_[pos_] == ',') advance();
                skip_space();
                skip_string();
                // Taken right after the closing quote, before any space or colon moves last_
                // further.
                m.key_end = last_;
                skip_space();
                advance();  // ':'
                value(m.value);
                skip_space();
            }
            skip_space();
            if (text_[pos_] == ',') advance();
            skip_space();
            advance();  // '}'
        } else if (c == '[') {
            advance();
            for (Node& item : node.items) {
                skip_space();
                if (text_[pos_] == ',') advance();
                value(item);
                skip_space();
            }
            skip_space();
            advance();  // ']'
        } else if (c == '"') {
            skip_string();
        } else {
            while (pos_ < text_.size() &&
                   std::string_view("{}[],: \t\r\n/").find(text_[pos_]) == std::string_view::npos) {
                advance();
            }
        }
        // last_ is the position of the last byte consumed, so the end is inclusive. The caller
        // skips following space only after this is stored.
        node.end = last_;
    }

private:
    void advance() {
        // A newline counts as column 0 of the line it starts, so the first byte after it is column
        // 1. position_at uses the same convention, and columns count bytes.
        if (text_[pos_] == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        last_ = {line_, column_};
        ++pos_;
    }
    void skip_space() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                advance();
            } else {
                break;
            }
        }
    }
    void skip_string() {
        advance();  // opening quote
        while (text_[pos_] != '"') {
            if (text_[pos_] == '\\') advance();
            advance();
        }
        advance();
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 0;
    Position last_{1, 0};
};

Position position_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t newline = before.rfind('\n');
    const std::size_t column = newline == std::string_view::npos ? offset : offset - newline - 1;
    return {line, column};
}

// Toggles at each unescaped quote before offset, rescanning from the start. The byte at offset
// itself is not counted, so an offset on a closing quote is still inside.
bool inside_string(std::string_view text, std::size_t offset) {
    bool inside = false;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (inside && text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            inside = !inside;
        }
    }
    return inside;
}

// serde_json's name for the fault at `offset`, judged from the text and where the parser stood.
std::string syntax_message(std::string_view text, std::size_t offset, const error_code& ec, const TreeHandler& at) {
    using boost::json::error;
    const bool in_string = inside_string(text, offset);
    // These codes settle the message alone and are tested before the text is examined: a bracket
    // refused for depth would otherwise be described by its neighbours.
    if (ec == error::too_deep) return "recursion limit exceeded";
    if (ec == error::extra_data) return "trailing characters";
    if (ec == error::exponent_overflow) return "number out of range";
    // At offset 0 there is nothing before, and offset - 1 would wrap around and search the whole
    // text.
    const std::size_t before = offset == 0 ? std::string_view::npos : text.find_last_not_of(" \t\r\n", offset - 1);
    const char previous = before == std::string_view::npos ? '\0' : text[before];
    // Must come before text[offset] is read below. A text ending in {"a": is missing a value,
    // while [1 and {"a":1, are reported as an unfinished list and object.
    if (offset >= text.size()) {
        if (in_string) return "EOF while parsing a string";
        const bool value_due = previous == ':' || (at.in_array() && previous == ',');
        if (at.in_object() && !value_due) return "EOF while parsing an object";
        if (at.in_array() && !value_due) return "EOF while parsing a list";
        return "EOF while parsing a value";
    }
    const auto c = static_cast<unsigned char>(text[offset]);
    if (in_string) {
        if (c < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
        if (c >= 0x80) return "invalid unicode code point";
        return "invalid escape";
    }
    if (at.in_object()) {
        if (previous == '{' || previous == ',')
            return c == '}' && previous == ',' ? "trailing comma" : "key must be a string";
        if (at.after_key()) return "expected `:`";
        if (previous == ':') return "expected value";
        return "expected `,` or `}`";
    }
    if (at.in_array()) {
        // [1,] gives "trailing comma", while [1 2] has a 1 before the fault and gives the message
        // about a comma or bracket.
        if (previous == ',' && c == ']') return "trailing comma";
        if (previous == '[' || previous == ',') return "expected value";
        return "expected `,` or `]`";
    }
    return "expected value";
}

}  // namespace

namespace {

// The common shapes of a call's arguments read without Boost's parser, whose per-byte loop for a
// string that holds an escape (a JSON-RPC message sent as text) cost more than the rest of a relay.
// It reads objects, arrays, strings without \u escapes, integers that fit and stay integers, true,
// false and null, not too deep; on anything else, faults included, it gives up and the full parser
// reads the text, with its own messages.
class QuickReader {
public:
    explicit QuickReader(std::string_view text) : text_(text) {}

    // The whole text must be one value with nothing but space after it. A failed read discards the
    // partly built root, so no half-read tree gets out.
    std::optional<Node> document() {
        Node root;
        if (!value(root, 0)) return std::nullopt;
        skip_space();
        if (at_ != text_.size()) return std::nullopt;
        return root;
    }

private:
    // Bounds the recursion of value(). Keep it no higher than max_nesting_depth, or this reader
    // would accept nesting that the full parser refuses.
    static constexpr std::size_t max_depth = 64;

    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    bool take(char c) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool word(std::string_view w) {
        // No check is made of what follows the word. In "truex" the x is left over, and the next
        // take() or the end check in document() rejects it.
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    bool string(std::string& out) {
        if (!take('"')) return false;
        // The pieces are checked as UTF-8 while they are copied (escapes add ASCII only): an
        // ill-formed sequence ends a run as a control character does, and fails the string.
        std::size_t run = plain_utf8_run(text_.substr(at_));
        // A string with escapes is built piece by piece: room for all of it first, so a large one
        // is not moved to a larger buffer on the way.
        if (at_ + run < text_.size() && text_[at_ + run] != '"') {
            // at_ is just past the opening quote here. Each escape read below turns two bytes into
            // one, so the raw length up to the closing quote is enough room for the result.
            const std::size_t end = closing_quote(text_, at_);
            if (end == std::string_view::npos) return false;
            out.reserve(end - at_);
        }
        for (;; run = plain_utf8_run(text_.substr(at_))) {
            out.append(text_.data() + at_, run);
            at_ += run;
            if (at_ >= text_.size()) return false;
            // The byte that ended the run is consumed here: a quote finishes the string, a
            // backslash leads to its escape letter.
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\' || at_ >= text_.size()) return false;  // a control character, ill-formed UTF-8, or the end
            switch (text_[at_++]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            default: return false;
            }
        }
    }

    // The caller has seen a minus sign or a digit at at_. "0" passes, while "-0" and "007" are
    // turned away by the leading zero test.
    bool integer(Node& out) {
        const bool negative = text_[at_] == '-';
        if (negative) ++at_;
        const std::size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        const std::size_t count = at_ - digits;
        // Eighteen digits always fit; "-0", a leading zero, a fraction or an exponent go to the full parser.
        if (count == 0 || count > 18 || (text_[digits] == '0' && (count > 1 || negative))) return false;
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
        std::int64_t v = 0;
        // For "-42" v becomes 4, then 42, and is negated at the end. The 18-digit cap keeps v
        // below 10^18, so neither step can overflow.
        for (std::size_t i = digits; i < at_; ++i) v = v * 10 + (text_[i] - '0');
        out.kind = Node::Kind::int64;
        out.int64 = negative ? -v : v;
        return true;
    }

    // Expects a freshly made Node, because null sets nothing and false sets just the kind. depth
    // is a copy, so siblings do not add to each other's count; the 65th nested container makes it
    // 65 and fails.
    bool value(Node& out, std::size_t depth) {
        skip_space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            out.kind = Node::Kind::string;
            return string(out.string);
        }
        if (c == '{' || c == '[') {
            if (++depth > max_depth) return false;
            ++at_;
            const bool object = c == '{';
            out.kind = object ? Node::Kind::object : Node::Kind::array;
            // An empty container has to be recognised before the loop, which demands a value or
            // key each round. That is also why [1,] fails here and goes to the full parser for its
            // message.
            if (take(object ? '}' : ']')) return true;
            do {
                if (object) {
                    Member& member = out.members.emplace_back();
                    // The reference stays valid through the recursion, since nested values grow
                    // member.value and not this object's members.
                    if (!string(member.key) || !take(':') || !value(member.value, depth)) return false;
                } else if (!value(out.items.emplace_back(), depth)) {
                    return false;
                }
            } while (take(','));
            return take(object ? '}' : ']');
        }
        if (c == '-' || (c >= '0' && c <= '9')) return integer(out);
        if (word("true")) {
            out.kind = Node::Kind::boolean;
            out.boolean = true;
            return true;
        }
        if (word("false")) {
            out.kind = Node::Kind::boolean;
            return true;
        }
        return word("null");
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

Node parse_text(std::string_view text, Positions positions) {
    // The quick reader records no positions, so it is used just when the caller does not want
    // them. If it gives up, the full parser starts again from the first byte.
    if (positions == Positions::skip) {
        if (auto quick = QuickReader(text).document()) return std::move(*quick);
    }
    boost::json::parse_options options;
    options.max_depth = max_nesting_depth;
    boost::json::basic_parser<TreeHandler> parser(options);
    error_code ec;
    // The false says that no more input will follow, so a text that breaks off is an error here
    // rather than a pause.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // The parser stops after one complete document and reports how much it used. For "1 2" the
    // leftover 2 becomes an extra_data error; an earlier error is kept.
    if (!ec && used != text.size()) ec = boost::json::error::extra_data;
    if (ec) {
        // Like serde_json, point at the offending character itself, or at the last one at the end.
        const Position at = position_at(text, used + (used < text.size() ? 1 : 0));
        throw ReadError(syntax_message(text, used, ec, parser.handler()) + " at line " + std::to_string(at.line) +
                        " column " + std::to_string(at.column));
    }
    Node root = std::move(parser.handler().root);
    // Has to run after the error check, because the scan indexes the text on the strength of its
    // being valid JSON.
    if (positions == Positions::keep) PositionScan(text).value(root);
    return root;
}

// Copies a Boost value recursively, keeping the three number kinds apart. Null needs no work, as a
// new Node is already null. The result has no text behind it, so no positions are set.
Node node_from_value(const boost::json::value& value) {
    Node n;
    switch (value.kind()) {
    case boost::json::kind::null: break;
    case boost::json::kind::bool_:
        n.kind = Node::Kind::boolean;
        n.boolean = value.get_bool();
        break;
    case boost::json::kind::int64:
        n.kind = Node::Kind::int64;
        n.int64 = value.get_int64();
        break;
    case boost::json::kind::uint64:
        n.kind = Node::Kind::uint64;
        n.uint64 = value.get_uint64();
        break;
    case boost::json::kind::double_:
        n.kind = Node::Kind::float64;
        n.float64 = value.get_double();
        break;
    case boost::json::kind::string:
        n.kind = Node::Kind::string;
        n.string = value.get_string();
        break;
    case boost::json::kind::array:
        n.kind = Node::Kind::array;
        n.items.reserve(value.get_array().size());
        for (const auto& item : value.get_array()) n.items.push_back(node_from_value(item));
        break;
    case boost::json::kind::object:
        n.kind = Node::Kind::object;
        n.members.reserve(value.get_object().size());
        for (const auto& kv : value.get_object()) {
            Member& m = n.members.emplace_back();
            m.key = kv.key();
            m.value = node_from_value(kv.value());
        }
        break;
    }
    return n;
}

// The reverse of node_from_value for values, but positions are dropped and repeated keys collapse.
boost::json::value node_to_value(const Node& node) {
    switch (node.kind) {
    case Node::Kind::null: return nullptr;
    case Node::Kind::boolean: return node.boolean;
    case Node::Kind::int64: return node.int64;
    case Node::Kind::uint64: return node.uint64;
    case Node::Kind::float64: return node.float64;
    case Node::Kind::string: return boost::json::string(node.string);
    case Node::Kind::array: {
        boost::json::array array;
        array.reserve(node.items.size());
        for (const Node& item : node.items) array.push_back(node_to_value(item));
        return array;
    }
    case Node::Kind::object: {
        boost::json::object object;
        // A repeated key overwrites the earlier value, so members "a" 1 and "a" 2 become one "a"
        // with 2. Code that must refuse repeats has to look at the Node before this conversion.
        for (const Member& m : node.members) object.insert_or_assign(m.key, node_to_value(m.value));
        return object;
    }
    }
    // Each listed kind returns above; this covers a kind value outside the enumeration.
    return nullptr;
}

}  // namespace zarvo::wire
