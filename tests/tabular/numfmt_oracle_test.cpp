// Number formats and typed input against the display texts numfmt gives for the same cases
// (fixtures/numfmt_cases.json, written by oracle/generate.js).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "tabular/number_format.hpp"
#include "tabular/workbook.hpp"
#include "test_support.hpp"

namespace zarvo::tabular {
namespace {

// Replays recorded cases and collects the differences. Both tests load the fixture afresh through
// this helper, where an absent or broken file makes the parse throw instead of yielding no cases.
// One test renders values straight through a parsed format; the other types the input into a new
// workbook and reads back the cell's display text.
boost::json::object load_cases() {
    std::ifstream in(testing::fixture_dir() / "numfmt_cases.json");
    std::stringstream text;
    text << in.rdbuf();
    return boost::json::parse(text.str()).as_object();
}

TEST(NumfmtOracle, FormatCodesRenderAsNumfmtDoes) {
    const auto cases = load_cases();
    // Stops a nearly empty fixture from passing because the loop had little to compare.
    ASSERT_GT(cases.at("format").as_array().size(), 100u);
    int failures = 0;
    for (const auto& item : cases.at("format").as_array()) {
        const auto& c = item.as_object();
        const std::string code(c.at("format").as_string());
        const NumberFormat format = parse_number_format(code);
        std::string out;
        const auto& value = c.at("value");
        // Text goes through the format's text section, while booleans bypass the format and are
        // spelled out here.
        if (value.is_string())
            render_text(format, value.as_string(), out);
        else if (value.is_bool())
            out = value.as_bool() ? "TRUE" : "FALSE";
        else
            render_number(format, value.to_number<double>(), DateSystem::from_1900, out);
        const std::string expected(c.at("text").as_string());
        // Only mismatches raise the counter. The first 39 are described; later ones are just
        // counted, and the final check reports the total.
        if (out != expected && ++failures < 40)
            ADD_FAILURE() << "format " << code << " value " << boost::json::serialize(value) << ": got \"" << out
                          << "\", numfmt \"" << expected << "\"";
    }
    EXPECT_EQ(failures, 0);
}

TEST(NumfmtOracle, TypedInputShowsAsNumfmtReadsIt) {
    const auto cases = load_cases();
    int failures = 0;
    for (const auto& item : cases.at("input").as_array()) {
        const auto& c = item.as_object();
        const std::string input(c.at("input").as_string());
        Workbook book = Workbook::create_empty("en", "UTC");
        book.enter_input(0, 1, 1, input);
        std::string out;
        // The dereference relies on the input having just been stored in this very cell.
        book.append_display_text(*book.find_cell(0, 1, 1), out);
        const std::string expected(c.at("text").as_string());
        if (out != expected && ++failures < 40)
            ADD_FAILURE() << "input \"" << input << "\": got \"" << out << "\", numfmt \"" << expected << "\"";
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zarvo::tabular
