// The flat scan that finds a request's id (and its arguments' text) before anything is parsed, and
// the refusal of text with an embedded NUL.

#include "wire/embedded_nul.hpp"
#include "wire/request_fields.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::wire {
namespace {

// Each line is handed to the scan raw and the results are compared as exact source text, so 1e400
// and -0 must come back without number conversion. The id survives arguments that are cut off, a
// repeated id yields the last one (6 then 7 gives 7), and arguments whose end is not found are
// reported as absent.
TEST(RequestFields, TheIdAndArgumentsAreFoundAsSentWhateverFollows) {
    struct Case {
        std::string line;
        std::optional<std::string> id;
        std::optional<std::string> args;
    };
    // An array nested 5000 deep, 10000 characters in all, expected back unchanged as the
    // arguments' text. A scan that recursed once per level would need 5000 frames for it.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const Case cases[] = {
        {R"({"id":1,"cmd":"x","args":{"a":[1,2]}})", "1", R"({"a":[1,2]})"},
        {R"( { "args" : "bytes" , "id" : 1e400 } )", "1e400", R"("bytes")"},
        {R"({"id":-0,"cmd":"x"})", "-0", std::nullopt},
        {R"({"id":"a\"}b","cmd":"x"})", R"("a\"}b")", std::nullopt},
        {R"({"id":null})", "null", std::nullopt},
        {R"({"args":{"s":"}]{[\""},"id":2})", "2", R"({"s":"}]{[\""})"},
        {R"({"args":)" + deep + R"(,"id":3})", "3", deep},
        {R"({"id":4,"args":{"path":"\ud800"}})", "4", R"({"path":"\ud800"})"},
        {R"({"id":5,"args":{"cut)", "5", std::nullopt},
        // A quote after an even run of backslashes ends its string, after an odd one it is escaped.
        {R"({"id":"a\\","args":{"s":"\\\"}\\\\"},"x":"\\"})", R"("a\\")", R"({"s":"\\\"}\\\\"})"},
        {R"({"id":"\\\"","args":{"s":")" + std::string(100000, 'x') + R"(\"\\"}})", R"("\\\"")",
         R"({"s":")" + std::string(100000, 'x') + R"(\"\\"})"},
        {R"({"id":9,"args":{"s":"\"}})", "9", std::nullopt},
        {R"({"id":10,"args":{"s":"a\)", "10", std::nullopt},
        {R"({"id":6,"id":7})", "7", std::nullopt},
        // What is not a JSON scalar is no id to echo.
        {R"({"id":{"a":1}})", std::nullopt, std::nullopt},
        {R"({"id":01})", std::nullopt, std::nullopt},
        {R"({"id":1.})", std::nullopt, std::nullopt},
        {R"({"id":Infinity})", std::nullopt, std::nullopt},
        {R"({"id":"\x"})", std::nullopt, std::nullopt},
        {"{\"id\":\"a\x01\"}", std::nullopt, std::nullopt},
        {"{\"id\":\"\xff\"}", std::nullopt, std::nullopt},
        {R"({"id":"\u12"})", std::nullopt, std::nullopt},
        // A key written with escapes may be "args" in disguise: the arguments' text is not trusted.
        {R"({"id":8,"\u0061rgs":{},"args":{}})", "8", std::nullopt},
        {R"([1,2])", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const RequestFields fields = scan_request_fields(c.line);
        // Copying into an optional string lets an absent field compare equal to nullopt and a
        // present one compare by its text. The label is cut to 80 characters because two of the
        // cases run to thousands of characters.
        EXPECT_EQ(fields.id ? std::optional<std::string>(*fields.id) : std::nullopt, c.id) << c.line.substr(0, 80);
        EXPECT_EQ(fields.args ? std::optional<std::string>(*fields.args) : std::nullopt, c.args)
            << c.line.substr(0, 80);
    }
}

// One member for each shape the search for a NUL has to enter: a plain string, a list, an optional
// and a map, where keys count as well as values.
struct Place {
    std::string root;
    std::vector<std::string> others;
    std::optional<std::string> note;
    std::map<std::string, std::string> env;
};

}  // namespace
}  // namespace zarvo::wire

// A specialization has to be declared in a namespace that encloses the template, which the unnamed
// one does not, so both namespaces are closed before it and reopened after it.
template <>
struct zarvo::wire::Wire<zarvo::wire::Place> {
    static constexpr auto describe() {
        using P = zarvo::wire::Place;
        return record<P>("Place", "", field("root", &P::root), field("others", &P::others), field("note", &P::note),
                         field("env", &P::env));
    }
};

namespace zarvo::wire {
namespace {

TEST(EmbeddedNul, TextHoldingANulIsRefusedWhereverItSits) {
    using namespace std::string_literals;
    const std::string refusal =
        R"(invalid value: string "t.dat\u0000.csv", expected text without a NUL (U+0000) character)";
    try {
        // The s suffix keeps the literal's full length. A string built from a plain char pointer
        // would end at the \0 and hold only "t.dat", with nothing left to refuse.
        refuse_embedded_nul("t.dat\0.csv"s);
        ADD_FAILURE() << "a NUL passed";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.what(), refusal);
    }
    EXPECT_NO_THROW(refuse_embedded_nul("t.dat.csv"));
    EXPECT_NO_THROW(refuse_embedded_nul(""));

    struct Case {
        std::string what;
        Place place;
        bool refused;
    };
    // The first case fills every member, so a false refusal of ordinary text shows up. Each of the
    // others holds exactly one NUL in one place, so a member the search misses cannot be hidden by
    // a refusal from another.
    const Case cases[] = {
        {"clean", {"/w", {"/a", "/b"}, "n", {{"K", "V"}}}, false},
        {"in a field", {"/w\0"s, {}, std::nullopt, {}}, true},
        {"in a list item", {"/w", {"/a", "\0"s}, std::nullopt, {}}, true},
        {"in an option", {"/w", {}, "x\0"s, {}}, true},
        {"in a map key", {"/w", {}, std::nullopt, {{"K\0"s, "V"}}}, true},
        {"in a map value", {"/w", {}, std::nullopt, {{"K", "\0V"s}}}, true},
    };
    for (const auto& c : cases) {
        // A flag lets one loop check both outcomes. Only ReadError sets it; another exception type
        // leaves the loop and fails the test.
        bool refused = false;
        try {
            refuse_embedded_nul_in(c.place);
        } catch (const ReadError&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.what;
    }
}

}  // namespace
}  // namespace zarvo::wire
