/*
 * Checks how JSON becomes C++ values, from text and from an already parsed value, down to the
 * wording and position of each refusal. The table tests go through two helpers: one compares error
 * messages, the other reads an input in both forms and compares what is written back. The tests
 * further down turn to the parser beneath, comparing it with Boost.JSON and its quicker road
 * without positions with its full one. They use random fragments from fixed seeds, so each run
 * meets the same texts, and they require a minimum of accepted ones.
 */
#include "samples.hpp"
#include "wire/reader.hpp"
#include "wire/utf8.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>

namespace {

using namespace samples;
using zarvo::wire::from_json;
using zarvo::wire::from_value;
using zarvo::wire::ReadError;
using zarvo::wire::to_json;

// A read that must fail with exactly this message.
struct Refusal {
    const char* text;
    // Compared in full, so for a read from text it includes the ending with line and column.
    std::string message;
};

// `T` decides which reader is tried. Another exception type than ReadError is not caught here and
// ends the test, while a wrong message or an unexpected success lets the next rows run.
template <class T>
void expect_refusals(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            from_json<T>(c.text);
            ADD_FAILURE() << "read succeeded";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// A read that must succeed and write back as `written`.
struct Acceptance {
    const char* text;
    const char* written;
};

// Comparing the written text shows at once what was defaulted, dropped or reordered, without an
// equality operator on `T`.
template <class T>
void expect_acceptances(const std::vector<Acceptance>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_json(from_json<T>(c.text)), c.written);
        // Here Boost parses first and the record is read from its value; both ways must write the
        // same text.
        EXPECT_EQ(to_json(from_value<T>(boost::json::parse(c.text))), c.written) << "value form";
    }
}

TEST(Reader, RecordKeysAndPresence) {
    // The unknown key `extra` is skipped with everything nested in it, an absent `args` reads as
    // an empty list, and the fields are written in a fixed order whatever order they came in.
    expect_acceptances<CommandOverride>({
        {R"({"command":"pylsp"})", R"({"command":"pylsp","args":[]})"},
        {R"({"args":["-v"],"extra":{"deep":[1,{"x":null}]},"command":"pylsp"})",
         R"({"command":"pylsp","args":["-v"]})"},
    });
    // An absent optional field and one given as null read alike, and both are written as null.
    expect_acceptances<AcquireRequest>({
        {R"({"language":"py"})", R"({"language":"py","root_uri":null,"command_override":null})"},
        {R"({"language":"py","root_uri":null,"command_override":{"command":"x"}})",
         R"({"language":"py","root_uri":null,"command_override":{"command":"x","args":[]}})"},
    });
    // A key repeated inside a map is allowed and the later entry wins, unlike a repeated record
    // field, which is refused below.
    expect_acceptances<Settings>({
        {"{}", R"({"languages":{}})"},
        {R"({"languages":{"python":{"command":"a"},"python":{"command":"b"}}})",
         R"({"languages":{"python":{"command":"b","args":[]}}})"},
    });
    // A missing field is reported at the closing brace: `{"args":[]}` is 11 characters long, hence
    // column 11. A duplicate is reported at the end of the second key, here column 24, before its
    // value is read. A field that may be absent, such as `args`, still refuses null.
    expect_refusals<CommandOverride>({
        {R"({"args":[]})", "missing field `command` at line 1 column 11"},
        {R"({"command":"a","command":"b"})", "duplicate field `command` at line 1 column 24"},
        {R"({"command":"a","args":null})", "invalid type: null, expected a sequence at line 1 column 26"},
        {R"({"command":7})", "invalid type: integer `7`, expected a string at line 1 column 12"},
        {"\"pylsp\"", "invalid type: string \"pylsp\", expected struct LspCommandOverride at line 1 column 7"},
        {"{\n  \"args\": [1]\n}", "invalid type: integer `1`, expected a string at line 2 column 12"},
    });
    expect_refusals<Settings>({
        {R"({"languages":null})", "invalid type: null, expected a map at line 1 column 17"},
        {R"({"languages":{},"languages":{}})", "duplicate field `languages` at line 1 column 27"},
    });
    // The missing field is named although the fields around it came out of order; column 16 is
    // again the closing brace.
    expect_refusals<Widths>({
        {R"({"u64":1,"u8":1})", "missing field `u16` at line 1 column 16"},
    });
}

TEST(Reader, ValueFormReadsTheLastOfRepeatedKeysAndHasNoPositions) {
    // A Boost object holds one value per key, so the earlier `command` is already gone when the
    // value form is read. Repeats can therefore be noticed in text alone, and these assertions fix
    // that at compile time.
    static_assert(zarvo::wire::detects_duplicate_keys(zarvo::wire::ReadForm::text));
    static_assert(!zarvo::wire::detects_duplicate_keys(zarvo::wire::ReadForm::value));
    const auto value = boost::json::parse(R"({"command":"a","command":"b"})");
    EXPECT_EQ(from_value<CommandOverride>(value).command, "b");
    try {
        from_value<CommandOverride>(boost::json::parse(R"({"args":[]})"));
        FAIL();
    } catch (const ReadError& e) {
        // A parsed value no longer knows where it stood in the text, so the message has no line
        // and column.
        EXPECT_STREQ(e.what(), "missing field `command`");
    }
}

TEST(Reader, PositionalForm) {
    // A record may also be written as an array whose elements fill its fields in order. Trailing
    // fields with a default, such as `args`, may be left off.
    expect_acceptances<CommandOverride>({
        {R"(["pylsp"])", R"({"command":"pylsp","args":[]})"},
        {R"(["pylsp",["-v"]])", R"({"command":"pylsp","args":["-v"]})"},
    });
    // Nested records take this form too: `["x"]` fills the command of the inner record.
    expect_acceptances<AcquireRequest>({
        {R"(["py",null,["x"]])", R"({"language":"py","root_uri":null,"command_override":{"command":"x","args":[]}})"},
    });
    expect_acceptances<Settings>({{"[]", R"({"languages":{}})"}});
    // The length named is the full number of fields, 2, although one element would have been
    // enough. Both messages point at the closing bracket: in `["a",[],3]` that is column 10.
    expect_refusals<CommandOverride>({
        {"[]", "invalid length 0, expected struct LspCommandOverride with 2 elements at line 1 column 2"},
        {R"(["a",[],3])", "invalid length 3, expected fewer elements in array at line 1 column 10"},
    });
    // In an array the optional last field has to be given, if only as null; in an object the same
    // field may be absent.
    expect_refusals<AcquireRequest>({
        {R"(["py",null])", "invalid length 2, expected struct LspAcquireRequest with 3 elements at line 1 column 11"},
    });
}

TEST(Reader, Enumerations) {
    // The map under `metadata` keeps the order of its keys, `b` before `a`, while the absent
    // `version`, `language` and `active` take their defaults.
    expect_acceptances<Environment>({
        {R"({"mode":"message","prefix":"/p","metadata":{"b":"1","a":"2"}})",
         R"({"mode":"message","prefix":"/p","version":null,"metadata":{"b":"1","a":"2"},"language":null,"active":false})"},
    });
    // Variant names are matched by case, and an unknown one is reported at its closing quote:
    // `"Signal"` with quotes is 8 characters long.
    expect_refusals<InterruptMode>({
        {R"("Signal")", "unknown variant `Signal`, expected `signal` or `message` at line 1 column 8"},
        {R"("")", "unknown variant ``, expected `signal` or `message` at line 1 column 2"},
        {"1", "invalid type: integer `1`, expected enum InterruptMode at line 1 column 1"},
    });
    // The kind may come after the details it belongs to; it is written first all the same.
    expect_acceptances<TerminalError>(
        {{R"({"details":"gone","kind":"NotFound"})", R"({"kind":"NotFound","details":"gone"})"}});
    expect_refusals<TerminalError>({
        {R"({"kind":"IO","details":""})", "unknown variant `IO`, expected `NotFound` or `Io` at line 1 column 12"},
        {R"({"kind":"Io"})", "missing field `details` at line 1 column 13"},
    });
    // The accepted spelling is set per variant, not per enumeration: `Shell` has a capital and
    // `iopub` has none.
    expect_refusals<Channel>({
        {R"("shell")", "unknown variant `shell`, expected `Shell` or `iopub` at line 1 column 7"},
    });
}

TEST(Reader, TaggedUnions) {
    // The tag `type` may stand anywhere among the members, so fields read before it, such as
    // `text` here, have to wait until the variant is known. It is written first.
    expect_acceptances<OutputEvent>({
        {R"({"event":{"text":"hi","type":"stream","name":"stdout"}})",
         R"({"event":{"type":"stream","name":"stdout","text":"hi"}})"},
        {R"({"event":{"type":"display_data","data":{"text/plain":"x"}}})",
         R"({"event":{"type":"display_data","data":{"text/plain":"x"},"display_id":null}})"},
    });
    // Without a tag the read stops there, even though `wait` fits just one of the variants used
    // here. Unlike a plain record, a tagged union has no array form, so `[]` is refused as a wrong
    // type.
    expect_refusals<CellOutput>({
        {R"({"wait":true})", "missing field `type` at line 1 column 13"},
        {R"({"type":"nope"})",
         "unknown variant `nope`, expected one of `stream`, `clear_output`, `display_data` at line 1 column 14"},
        {R"({"type":"clear_output"})", "missing field `wait` at line 1 column 23"},
        {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        {R"({"type":"stream","type":"stream"})", "duplicate field `type` at line 1 column 23"},
        {"[]", "invalid type: sequence, expected internally tagged enum CellOutput at line 1 column 2"},
    });
}

TEST(Reader, Integers) {
    struct IntegerCase {
        const char* text;
        std::function<void(const char*)> read;
        std::string error;  // empty: accepted
    };
    // Each closure fixes one target type, so rows of different widths can share a table.
    const auto u8 = [](const char* t) { from_json<std::uint8_t>(t); };
    const auto u16 = [](const char* t) { from_json<std::uint16_t>(t); };
    const auto u32 = [](const char* t) { from_json<std::uint32_t>(t); };
    const auto u64 = [](const char* t) { from_json<std::uint64_t>(t); };
    const auto i8 = [](const char* t) { from_json<std::int8_t>(t); };
    const auto i32 = [](const char* t) { from_json<std::int32_t>(t); };
    const auto i64 = [](const char* t) { from_json<std::int64_t>(t); };
    const auto f64 = [](const char* t) { from_json<double>(t); };
    // Whole numbers outside the range are an invalid value; anything else is an invalid type. For
    // u32, 4294967295 passes and 4294967296 does not. A fraction or an exponent makes a number
    // floating even when it is whole, so `5.0` and `1e2` are refused, and so is `-0`, whose sign
    // an integer could not keep. The other way round is allowed: `7` reads as f64.
    const std::vector<IntegerCase> cases = {
        {"0", u32, ""},
        {"4294967295", u32, ""},
        {"4294967296", u32, "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"-1", u32, "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"1.5", u32, "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
        {"5.0", u32, "invalid type: floating point `5.0`, expected u32 at line 1 column 3"},
        {"-0", u32, "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
        {"1e2", u32, "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
        {"\"5\"", u32, "invalid type: string \"5\", expected u32 at line 1 column 3"},
        {"null", u32, "invalid type: null, expected u32 at line 1 column 4"},
        {"255", u8, ""},
        {"256", u8, "invalid value: integer `256`, expected u8 at line 1 column 3"},
        {"65536", u16, "invalid value: integer `65536`, expected u16 at line 1 column 5"},
        {"18446744073709551615", u64, ""},
        {"-128", i8, ""},
        {"-129", i8, "invalid value: integer `-129`, expected i8 at line 1 column 4"},
        {"2147483648", i32, "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {"-9223372036854775808", i64, ""},
        {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {"7", f64, ""},
        {"true", f64, "invalid type: boolean `true`, expected f64 at line 1 column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.error.empty()) {
            // The table shows merely that these texts are accepted; the values at two of the
            // limits are compared after the loop.
            EXPECT_NO_THROW(c.read(c.text));
            continue;
        }
        try {
            c.read(c.text);
            ADD_FAILURE() << "read succeeded";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    // The largest unsigned and the smallest signed value would show a detour through a narrower
    // type or a double, which cannot hold 18446744073709551615 exactly.
    EXPECT_EQ(from_json<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(from_json<std::int8_t>("-128"), -128);
}

TEST(Reader, SyntaxErrorsNameLineAndColumn) {
    // Text that ends too early is reported at its last character: `{"a":` gives column 5. Most
    // other errors name the character that does not fit, so in `{"a" 1}` it is the `1` at column
    // 6. A number out of range is noticed after its last digit, which makes it column 7 in
    // `[1e999]`. A line break starts the column count again.
    expect_refusals<JsonValue>({
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"[1,\n 2,,]", "expected value at line 2 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"[1e999]", "number out of range at line 1 column 7"},
    });
    // Deep but legal nesting is read; past the limit it is refused.
    EXPECT_NO_THROW(from_json<JsonValue>(std::string(100, '[') + std::string(100, ']')));
    // This merely shows that there is a limit; where it lies is tested with the quicker road
    // further down.
    EXPECT_THROW(from_json<JsonValue>(std::string(200, '[') + std::string(200, ']')), ReadError);
}

TEST(Reader, JsonValueAndDoublesRoundTrip) {
    const char* text =
        R"({"channel":null,"content":{"z":[1,-2,3.25,"s",{"k":false}],"a":null},"samples":[0.1,null,-0.0,1e300]})";
    const auto u = from_json<Unhandled>(text);
    EXPECT_FALSE(u.channel.has_value());
    // The free-form `content` comes back with its keys sorted, `a` before `z`, while the list
    // keeps its order. The sign of `-0.0` and the null among the samples survive, and 1e300 is
    // written with an explicit plus sign.
    EXPECT_EQ(
        to_json(u),
        R"({"channel":null,"content":{"a":null,"z":[1,-2,3.25,"s",{"k":false}]},"samples":[0.1,null,-0.0,1e+300]})");
}

}  // namespace

namespace {

// Looks through nested arrays and objects for an infinite double, which is how Boost reads a
// number too large for one. The random test uses it to tell that permitted difference from a real
// disagreement.
bool has_infinity(const boost::json::value& v) {
    if (v.is_double()) return std::isinf(v.get_double());
    if (v.is_array()) {
        for (const auto& item : v.get_array()) {
            if (has_infinity(item)) return true;
        }
    }
    if (v.is_object()) {
        for (const auto& kv : v.get_object()) {
            if (has_infinity(kv.value())) return true;
        }
    }
    return false;
}

// One to nine pieces, drawn at random.
std::string random_fragment(std::mt19937& random, const std::vector<std::string>& pieces) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 9);
    // Pieces are joined without separators, so neighbours merge into new tokens: `2.5e3` followed
    // by `1` becomes 2.5e31, and `1` followed by `7` becomes 17.
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    return text;
}

// Random fragments of JSON: our parser must accept exactly what Boost.JSON's own parser accepts,
// read the same value (no "-0" here: it is a float for us, an integer for Boost), and never read
// outside the text (the sanitizer build checks that).
TEST(ParseText, AgreesWithBoostOnRandomFragments) {
    // `"k"` is listed twice and `"x":` brings its own colon, which makes complete objects likelier
    // among so few pieces.
    const std::vector<std::string> pieces = {"{",          "}",           "[",     "]",      ",",     ":",    "\"k\"",
                                             "\"a\\\"b\"", "\"\\u00e9\"", "1",     "7",      "2.5e3", "true", "null",
                                             " ",          "\n",          "\"k\"", "\"x\":", "-"};
    std::mt19937 random(7);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = random_fragment(random, pieces);
        boost::json::error_code ec;
        // With an error code given, Boost reports bad syntax through `ec` instead of throwing, so
        // the catch below concerns our parser alone.
        const auto expected = boost::json::parse(text, ec);
        try {
            const auto node = zarvo::wire::parse_text(text);
            // Our parser has accepted the text at this point, so Boost must have accepted it as
            // well.
            ASSERT_FALSE(ec) << text;
            // Boost compares objects without regard to the order of their members, so order is not
            // tested here.
            EXPECT_EQ(zarvo::wire::node_to_value(node), expected) << text;
            ++accepted;
        } catch (const ReadError&) {
            // Beyond Boost we refuse numbers too large for a double ("2.5e311").
            ASSERT_TRUE(ec || has_infinity(expected)) << text;
        }
    }
    // Most random fragments are refused by both parsers; without this bound the test could pass
    // without comparing a single value.
    EXPECT_GT(accepted, 100);
}

// The same tree, positions aside: kinds, values, items and members in order, repeated keys kept.
bool same_tree(const zarvo::wire::Node& a, const zarvo::wire::Node& b) {
    // The signs are compared apart from the numbers because -0.0 equals 0.0. The sizes are
    // compared here so that the loops below may index `b` with positions from `a`.
    if (a.kind != b.kind || a.boolean != b.boolean || a.int64 != b.int64 || a.uint64 != b.uint64 ||
        std::signbit(a.float64) != std::signbit(b.float64) || a.float64 != b.float64 || a.string != b.string ||
        a.items.size() != b.items.size() || a.members.size() != b.members.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same_tree(a.items[i], b.items[i])) return false;
    }
    for (std::size_t i = 0; i < a.members.size(); ++i) {
        // Members are matched by position, so a different order or a dropped repeat makes the
        // trees differ.
        if (a.members[i].key != b.members[i].key || !same_tree(a.members[i].value, b.members[i].value)) return false;
    }
    return true;
}

// Reads `text` both ways: the quicker road must read the full parser's tree, or refuse it with the
// full parser's message. Whether it was read.
bool quick_reads_as_full(const std::string& text, const std::string& where) {
    // Stays empty when the full parser refuses the text, and its message is kept in `full_error`
    // for the comparison below.
    std::optional<zarvo::wire::Node> full;
    std::string full_error;
    try {
        full = zarvo::wire::parse_text(text, zarvo::wire::Positions::keep);
    } catch (const ReadError& e) {
        full_error = e.what();
    }
    try {
        const auto quick = zarvo::wire::parse_text(text, zarvo::wire::Positions::skip);
        EXPECT_TRUE(full) << where;
        // `full` is tested again because the expectation above does not stop the function, and an
        // empty optional must not be dereferenced.
        EXPECT_TRUE(full && same_tree(quick, *full)) << where;
        // The answer tells whether the quicker road read the text; a disagreement between the two
        // is recorded by the expectations, not returned.
        return true;
    } catch (const ReadError& e) {
        // If the full parser accepted the text, `full_error` is still empty and this comparison
        // fails, so a wrong refusal is caught as well.
        EXPECT_EQ(e.what(), full_error) << where;
        return false;
    }
}

// A call's arguments (read without positions) take a quicker road for their common shapes: it must
// read the tree the full parser reads, and refuse what it refuses with the same message.
TEST(ParseText, ArgumentsReadWithoutPositionsAreTheFullParsersTree) {
    // Besides the common tokens there are near misses: `01`, `nul`, a lone `-`, an unclosed
    // string, a bad escape, a raw control byte and an invalid UTF-8 byte. The long digits reach
    // the 64-bit limits and pass them when two pieces join, and the long string puts its escape
    // beyond the first sixteen bytes.
    const std::vector<std::string> pieces = {"{",
                                             "}",
                                             "[",
                                             "]",
                                             ",",
                                             ":",
                                             "\"k\"",
                                             "\"a\\\"b\\\\\"",
                                             "\"\\u00e9\"",
                                             "1",
                                             "-7",
                                             "0",
                                             "-0",
                                             "01",
                                             "2.5e3",
                                             "1.0",
                                             "123456789012345678",
                                             "true",
                                             "false",
                                             "null",
                                             "nul",
                                             " ",
                                             "\n\t\r ",
                                             "\"x\":",
                                             "-",
                                             "\"\\n\\t\\/\\b\\f\\r\"",
                                             "\"\\x\"",
                                             "\"\x01\"",
                                             "\"h\xC3\xA9\"",
                                             "\"\xFF\"",
                                             "\"ab",
                                             "9223372036854775807",
                                             "18446744073709551615",
                                             "\"xxxxxxxxxxxxxxxxxxxxxxxxxxx\\\"\""};
    std::mt19937 random(11);
    int accepted = 0;
    for (int i = 0; i < 30000; ++i) {
        const std::string text = random_fragment(random, pieces);
        if (quick_reads_as_full(text, text)) ++accepted;
    }
    EXPECT_GT(accepted, 100);
    // Exactly the deepest nesting that is read: 128 levels pass on both roads, and one more pair
    // of brackets is refused.
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(same_tree(zarvo::wire::parse_text(deep, zarvo::wire::Positions::skip), zarvo::wire::parse_text(deep)));
    EXPECT_THROW(zarvo::wire::parse_text("[" + deep + "]", zarvo::wire::Positions::skip), ReadError);
}

// The quicker road checks a string's UTF-8 while it copies it: a sequence, well formed or not, at
// every place in and across its sixteen-byte blocks, before and after an escape, reads as the full
// parser reads it, and an ill-formed one is refused with the full parser's message.
TEST(ParseText, StringsAreCheckedAsUtf8AtEveryPlace) {
    // The first three are well-formed, of two, three and four bytes. The rest are a stray
    // continuation, a truncated sequence, an overlong form, a surrogate, a code point above
    // U+10FFFF and a byte that does not occur in UTF-8.
    const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82",
                                     "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    // Forty bytes span two whole blocks of sixteen and a remainder of eight, so a moving sequence
    // meets both block borders and the shorter tail.
    const std::string run(40, 'x');
    for (const std::string& sequence : sequences) {
        for (const char* escape : {"", "\\n"}) {
            // The upper bound is included: the last place is directly before the closing quote.
            for (std::size_t at = 0; at <= run.size(); ++at) {
                std::string inner = escape + run;
                // The place is counted from behind the escape, so the sequence cannot part its
                // backslash from its letter.
                inner.insert(at + std::string_view(escape).size(), sequence);
                const std::string text = "{\"k\":\"" + inner + "\"}";
                const auto where = "sequence of " + std::to_string(sequence.size()) + " bytes at " +
                                   std::to_string(at) + (*escape ? " after an escape" : "");
                // Everything around the sequence is valid JSON, so the text must be read exactly
                // when the sequence is valid UTF-8.
                EXPECT_EQ(quick_reads_as_full(text, where), zarvo::wire::is_valid_utf8(sequence)) << where;
            }
        }
    }
}

}  // namespace
