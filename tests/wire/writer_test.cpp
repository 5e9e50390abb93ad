/*
 * Pins the exact text that to_json produces, comparing whole strings and not parsed values, so key
 * order, spacing and number forms all count. Short cases are tabled and go through run(), while
 * the string tests build a long input and its expected output side by side and move a special byte
 * or sequence through them. Ill-formed UTF-8 is checked in both modes: replaced by default, and
 * refused with a WriteError when WriteOptions asks for it.
 */
#include "samples.hpp"
#include "wire/utf8.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace samples;
using zarvo::wire::to_json;
using zarvo::wire::WriteError;
using zarvo::wire::WriteOptions;

// The value is written inside a closure, so one table can mix types, and the call happens while
// the case's name is in scope for messages.
struct WriteCase {
    const char* name;
    std::function<std::string()> write;
    std::string expected;
};

// The trace adds the case name to a failure, and EXPECT_EQ lets the remaining cases run after one.
void run(const std::vector<WriteCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(), c.expected);
    }
}

TEST(Writer, RecordsWriteEveryKeyInDeclarationOrder) {
    Environment env;
    env.prefix = "/opt/env";
    // Added as zeta then alpha, the reverse of sorted order, so a writer that sorted this map
    // would be caught.
    env.metadata.insert_or_assign("zeta", "1");
    env.metadata.insert_or_assign("alpha", "2");
    AcquireRequest request{"python", std::nullopt, CommandOverride{"pylsp", {"-v"}}};
    run({
        {"absent values as null, ordered map in insertion order", [&] { return to_json(env); },
         R"({"mode":"signal","prefix":"/opt/env","version":null,"metadata":{"zeta":"1","alpha":"2"},"language":null,"active":false})"},
        {"nested record and nullable record", [&] { return to_json(request); },
         R"({"language":"python","root_uri":null,"command_override":{"command":"pylsp","args":["-v"]}})"},
        {"empty defaulted map and list still written", [] { return to_json(Settings{}); }, R"({"languages":{}})"},
        {"std::map in key order",
         [] {
             // The opposite of the metadata map: r is given first, yet julia is expected first
             // because std::map sorts its keys.
             return to_json(Settings{{{"r", {"R", {}}}, {"julia", {"jl", {}}}}});
         },
         R"({"languages":{"julia":{"command":"jl","args":[]},"r":{"command":"R","args":[]}}})"},
    });
}

TEST(Writer, EnumerationsAndUnions) {
    run({
        {"enum by wire name", [] { return to_json(InterruptMode::message); }, R"("message")"},
        {"enum with capitals kept", [] { return to_json(Channel::shell); }, R"("Shell")"},
        {"union tag first",
         [] {
             return to_json(CellOutput{StreamOutput{"stdout", "hi"}});
         },
         R"({"type":"stream","name":"stdout","text":"hi"})"},
        {"error record, kind then details",
         [] {
             return to_json(TerminalError{ErrorKind::io, "pty closed"});
         },
         R"({"kind":"Io","details":"pty closed"})"},
        {"union wrapped in a single field", [] { return to_json(OutputEvent{ClearOutput{true}}); },
         R"({"event":{"type":"clear_output","wait":true}})"},
        {"union with JsonValue and null",
         [] {
             // The object is parsed with b before a and expected with a before b, so free-form
             // JSON is written in key order and not in the order it arrived.
             return to_json(CellOutput{DisplayData{boost::json::parse(R"({"b":1,"a":[true,null]})"), {}}});
         },
         R"({"type":"display_data","data":{"a":[true,null],"b":1},"display_id":null})"},
    });
}

TEST(Writer, Numbers) {
    // The largest u64 exceeds every signed type, so it must not pass through int64 on its way out.
    // The i32 limit is spelled -2147483647 - 1 because 2147483648 does not fit an int, and a minus
    // before it would negate a wider type.
    Widths w{255,  65535,  4294967295u,     18446744073709551615ull,
             -128, -32768, -2147483647 - 1, std::numeric_limits<std::int64_t>::min(),
             0.5};
    // The type decides the form of a whole number: the parsed integer 2 stays 2, while the double
    // 5.0 keeps its point. Negative zero keeps its sign. NaN and infinity have no JSON form and
    // become null, which makes them look the same as the empty optional at the end.
    Unhandled u{Channel::iopub,
                boost::json::parse("[1.5, 2, -3]"),
                {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.0, 5.0, 1e300,
                 std::nullopt}};
    run({
        {"every width at its limit", [&] { return to_json(w); },
         R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"i8":-128,"i16":-32768,)"
         R"("i32":-2147483648,"i64":-9223372036854775808,"f64":0.5})"},
        {"non-finite doubles as null, whole doubles keep a point", [&] { return to_json(u); },
         R"({"channel":"iopub","content":[1.5,2,-3],"samples":[null,null,-0.0,5.0,1e+300,null]})"},
    });
}

TEST(Writer, StringsAreEscapedAndMadeValid) {
    const std::string run_of_x(10000, 'x');
    // Built as an opening quote, 10000 plain characters, the escaped quote and the closing quote.
    std::string long_expected = "\"";
    long_expected.append(run_of_x).append("\\\"\"");
    run({
        {"quotes, backslash, controls", [] { return to_json(std::string("a\"b\\c\n\t\x01\x1f")); },
         R"("a\"b\\c\n\t\u0001\u001f")"},
        {"non-ASCII kept as UTF-8", [] { return to_json(std::string("h\xC3\xA9llo \xE2\x82\xAC")); },
         "\"h\xC3\xA9llo \xE2\x82\xAC\""},
        {"invalid UTF-8 replaced",
         [] {
             // The literal is split because a hex escape takes in every hex digit after it, so the
             // letter c would otherwise become part of \xFF. The final E2 82 is a three-byte
             // sequence cut short by the end of the string, and both its bytes give a single
             // replacement.
             return to_json(
                 std::string("ab\xFF"
                             "c\xE2\x82"));
         },
         "\"ab\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\""},
        {"long run with one escape at the end", [&] { return to_json(run_of_x + "\""); }, long_expected},
    });
}

// Plain text is crossed eight bytes at a time: an escaped character is found at every place in and
// across those words, and the characters beside the escaped ones (space, DEL, UTF-8) pass as they are.
TEST(Writer, EscapesAreFoundAtEveryPlaceInALongRun) {
    // The NUL is among the escapes, so text must be handled by its length and not end at the first
    // zero byte.
    const std::pair<char, std::string> escapes[] = {
        {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"},
    };
    for (const auto& [c, escaped] : escapes) {
        // Positions 0 to 19 cover two whole eight-byte words and the start of a third, so both the
        // edges and the inside of a word are tried.
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text =
                "x \x7fxxxxxxxxxxxxxxxxxxxx"
                "\xC3\xA9";
            std::string expected = "\"" + text + "\"";
            text.insert(at, 1, c);
            // One further along than in the input, because the expected text begins with a quote.
            expected.insert(at + 1, escaped);
            EXPECT_EQ(to_json(text), expected) << "escape " << int(c) << " at " << at;
        }
    }
    // These are the neighbours of the escaped characters: space comes just after 0x1f, ! and #
    // surround the quote, and [ and ] surround the backslash. A range check that is off by one
    // would escape one of them.
    EXPECT_EQ(to_json(std::string("  \x7f\x7f  !#[]~~~~ ")), "\"  \x7f\x7f  !#[]~~~~ \"");
}

// The same pass that escapes a string checks its UTF-8, sixteen bytes at a time: a sequence, well
// formed or not, is judged at every place in and across those blocks, and an ill-formed one is
// replaced (one U+FFFD per maximal subpart) or refused as a whole string.
TEST(Writer, Utf8IsCheckedAtEveryPlaceInALongRun) {
    // Replacements are counted per maximal subpart. E2 82 is the start of a valid sequence, so it
    // gives one. C0 can never start a sequence and AF is then a stray byte, which gives two. After
    // ED the second byte must lie in 80 to 9F, so A0 does not continue it and ED A0 80 gives
    // three.
    const std::pair<std::string, std::string> sequences[] = {
        {"\xC3\xA9", "\xC3\xA9"},                                  // two bytes
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                          // three
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // four
        {"\x80", "\xEF\xBF\xBD"},                                  // a lone continuation byte
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xFF", "\xEF\xBF\xBD"},
    };
    const std::string run(40, 'x');
    for (const auto& [sequence, written] : sequences) {
        // A sequence expected back unchanged is by definition the well-formed kind, so the table
        // needs no separate flag.
        const bool well_formed = sequence == written;
        // The end is included, giving 41 positions. They take in the block edges at 16 and 32 with
        // the sequence before, across and after each, and the case where it follows the whole run.
        for (std::size_t at = 0; at <= run.size(); ++at) {
            std::string text = run;
            text.insert(at, sequence);
            text += "\"";  // an escape after it, so the run goes on past the sequence
            std::string expected = "\"" + run + "\\\"\"";
            expected.insert(at + 1, written);
            EXPECT_EQ(to_json(text), expected) << "sequence of " << sequence.size() << " bytes at " << at;
            // The standalone check must agree with the writer on the same text.
            EXPECT_EQ(zarvo::wire::is_valid_utf8(text), well_formed);
            if (!well_formed) {
                // The text is wrapped in a record here, and one bad sequence in it must make the
                // whole write fail.
                EXPECT_THROW(
                    to_json(CellOutput{StreamOutput{"stdout", text}}, WriteOptions{.fail_on_invalid_utf8 = true}),
                    WriteError);
            }
        }
    }
}

// A string of a large output (hundreds of KiB) is checked and copied whole: a multi-byte sequence,
// a broken one and an escape are each handled wherever they fall, near its start, around the
// sixteen-byte steps of the scan and far into it.
TEST(Writer, ALargeStringIsCheckedAndEscapedAcrossItsBlocks) {
    struct Insert {
        const char* name;
        std::string bytes;
        std::string written;
    };
    const Insert inserts[] = {
        {"two-byte sequence", "\xC3\xA9", "\xC3\xA9"},
        {"four-byte sequence", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"truncated sequence", "\xE2\x82", "\xEF\xBF\xBD"},
        {"stray continuation byte", "\x80", "\xEF\xBF\xBD"},
        {"line feed", "\n", "\\n"},
        {"sequence then quote", "\xC3\xA9\"", "\xC3\xA9\\\""},
    };
    constexpr std::size_t block = 64 * 1024;
    // Chosen around the edges of the sixteen-byte steps and of 64 KiB. At block - 3 a four-byte
    // sequence has its last byte beyond the edge, at block - 1 a two-byte one is split by it, and
    // 2 * block - 2 does the same for four bytes at the second edge.
    const std::size_t places[] = {0, 1, 15, 16, 17, 31, 32, block - 3, block - 1, block, block + 1, 2 * block - 2};
    for (const auto& insert : inserts) {
        for (std::size_t at : places) {
            // The 40 extra characters keep plain text after the insert even at the last place, so
            // a truncated sequence there is ended by an x and not by the end of the string.
            std::string text(2 * block + 40, 'x');
            std::string expected = "\"" + text + "\"";
            text.insert(at, insert.bytes);
            expected.insert(at + 1, insert.written);
            EXPECT_EQ(to_json(text), expected) << insert.name << " at " << at;
        }
    }
    // A valid sequence on every byte of a long text, so the scan stops at each.
    std::string accents;
    // 80000 bytes without one ASCII character among them, so there is no plain run to skip over.
    for (int i = 0; i < 40000; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(to_json(accents), "\"" + accents + "\"");
}

TEST(Writer, InvalidUtf8FailsWhenAskedNamingTheField) {
    StreamOutput out{"stdout", "bad \xC0\xAF"};
    try {
        to_json(CellOutput{out}, WriteOptions{.fail_on_invalid_utf8 = true});
        FAIL() << "expected a write error";
    } catch (const WriteError& e) {
        // The message names the field that holds the bad text, text, and not the union or its tag.
        EXPECT_STREQ(e.what(), "invalid UTF-8 in field `text`");
    }
    // With the option set, well-formed text must still be written.
    EXPECT_NO_THROW(to_json(CellOutput{StreamOutput{"stdout", "fine"}}, WriteOptions{.fail_on_invalid_utf8 = true}));
}

TEST(Writer, PrettyUsesTwoSpaces) {
    AcquireRequest request{"python", "file:///w", CommandOverride{"pylsp", {}}};
    // Members go on lines of their own, indented two spaces per level, but an empty list or map
    // stays closed up as [] or {} with no line break inside.
    EXPECT_EQ(to_json(request, {.pretty = true}),
              "{\n"
              "  \"language\": \"python\",\n"
              "  \"root_uri\": \"file:///w\",\n"
              "  \"command_override\": {\n"
              "    \"command\": \"pylsp\",\n"
              "    \"args\": []\n"
              "  }\n"
              "}");
    EXPECT_EQ(to_json(Settings{}, {.pretty = true}), "{\n  \"languages\": {}\n}");
}

}  // namespace
