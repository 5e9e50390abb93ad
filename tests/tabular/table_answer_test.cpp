// The answer written straight from the compact table is byte for byte the record writer's text
// of the same table as lists of texts: escapes, invalid UTF-8, long texts, gaps and ragged rows.
#include <gtest/gtest.h>

#include <utility>

#include "tabular/table_import.hpp"
#include "tabular/table_json.hpp"
#include "tabular/text_table.hpp"
#include "test_support.hpp"
#include "wire/writer.hpp"

namespace zarvo::tabular {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

// One row to start in the table: its number in the sheet and the cells it gets. A row with no
// cells is still started, and the cases below show that it can count towards the area.
struct StartedRow {
    uint32_t number;
    std::vector<std::pair<uint32_t, std::string>> cells;  // column and text, left to right
};

// started goes into the table; columns and rows are what must come out. In these cases the first
// row of the resulting area becomes columns and the rows after it become rows.
struct AnswerCase {
    const char* name;
    std::vector<StartedRow> started;
    Texts columns;
    Rows rows;
};

// Gives the 32 bytes below 0x20, then DEL, the quote, the backslash and the slash: 36 bytes. They
// are pushed one by one because the first is NUL, which would end a text built from a C string.
std::string every_control_character() {
    std::string text;
    for (int c = 0; c < 0x20; ++c) text.push_back(static_cast<char>(c));
    return text + "\x7F\"\\/";
}

class TableAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TableAnswer, IsTheRecordWritersText) {
    const AnswerCase& c = GetParam();
    TextTable table;
    // Rows and cells go in by rising number. An empty text still begins its cell, so
    // EmptyTextsAreCells gets two columns out of nothing but empty texts.
    for (const auto& row : c.started) {
        table.begin_row(row.number);
        for (const auto& [column, text] : row.cells) table.begin_cell(column).append(text);
    }
    table.finish();
    // The expected text comes from the general writer rather than from JSON typed by hand, and the
    // comparison is of bytes, so a different but equivalent escape fails too.
    EXPECT_EQ(answer_json(std::move(table)), wire::to_json(ParsedTable{c.columns, c.rows}));
}

// 127 and 16383 are the largest numbers that fit in one and two groups of seven bits; 128 and
// 16384 each need one group more. The pairs stand on both sides of those steps.
const std::string long_127(127, 'a'), long_128(128, 'b'), long_16383(16383, 'c'), long_16384(16384, 'd');
// Texts whose lengths take four bytes against two quotes, enough of them in a row that the answer
// falls behind the cells it is written over.
const Texts long_run(12, std::string(size_t{1} << 21, 'e'));

// Escapes and characters of every length across the pieces a long text is escaped in.
std::string long_mixed_text() {
    std::string text;
    // One round adds 13 bytes, so 15385 rounds give 200005. As 13 is odd, cuts at multiples of a
    // power of two fall on changing places of the pattern. The literal is split before abc because
    // those letters would otherwise be read as more digits of \x80.
    while (text.size() < 200000)
        text +=
            "\xC3\xA9\"\x01\\\xF0\x9F\x98\x80"
            "abc\n";
    return text;
}

std::vector<std::pair<uint32_t, std::string>> cells_from(const Texts& texts) {
    std::vector<std::pair<uint32_t, std::string>> cells;
    // Columns count from 1, so the text at index 0 goes to column 1.
    for (size_t i = 0; i < texts.size(); ++i) cells.emplace_back(static_cast<uint32_t>(i + 1), texts[i]);
    return cells;
}

// In GapsRaggedRowsAndRowsWithoutCells the cells lie in columns 2 to 5, so the answer is four wide
// and column 1 is left out. Row 2 has no cells yet opens the area, which makes the column names
// empty; rows 3 to 7 follow, with 4 and 6 filled in though never started. When no row has a cell,
// one empty column name and no rows remain. The last argument names each test after its case, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableAnswer,
    ::testing::Values(
        AnswerCase{"NothingStarted", {}, {""}, {}}, AnswerCase{"RowsWithoutCells", {{4, {}}, {9, {}}}, {""}, {}},
        AnswerCase{"OneCellFarOut", {{3, {{7, "x"}}}}, {"x"}, {}},
        AnswerCase{"EmptyTextsAreCells", {{1, {{1, ""}, {2, ""}}}, {2, {{2, ""}}}}, {"", ""}, {{"", ""}}},
        AnswerCase{"GapsRaggedRowsAndRowsWithoutCells",
                   {{2, {}}, {3, {{3, "1"}, {5, "2"}}}, {5, {{2, "t"}}}, {7, {}}},
                   {"", "", "", ""},
                   {{"", "1", "", "2"}, {"", "", "", ""}, {"t", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}}},
        AnswerCase{"EscapesAndUnicode",
                   {{1, {{1, every_control_character()}, {2, "é ✓ 😀"}, {3, "say \"hi\"\r\n"}}}},
                   {every_control_character(), "é ✓ 😀", "say \"hi\"\r\n"},
                   {}},
        AnswerCase{"InvalidUtf8IsReplacedAsTheWriterReplacesIt",
                   {{1, {{1, "a"}}}, {2, {{1, "\xC3\x28"}, {2, "x\xFFy\xE2\x82"}}}},
                   {"a", ""},
                   {{"\xC3\x28", "x\xFFy\xE2\x82"}}},
        AnswerCase{"LengthsAcrossTheirByteCounts",
                   {{1, {{1, long_127}, {2, long_128}}}, {2, {{1, long_16383 + "\n"}, {2, long_16384}}}},
                   {long_127, long_128},
                   {{long_16383 + "\n", long_16384}}},
        AnswerCase{"EscapedTextsAmongPlainCellsAndGaps",
                   {{1, {{1, "a"}, {3, long_mixed_text()}, {4, "b"}}}, {2, {{2, "say \"x\""}, {4, "1.5"}}}},
                   {"a", "", long_mixed_text(), "b"},
                   {{"", "say \"x\"", "", "1.5"}}},
        AnswerCase{"ARunOfLongTexts",
                   {{1, cells_from(long_run)}, {2, {{3, "x"}}}},
                   long_run,
                   {{"", "", "x", "", "", "", "", "", "", "", "", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A delimited file as written to disk, and the table it must give. The name's ending differs with
// the separator: .csv for commas, .tsv for tabs.
struct FileCase {
    const char* name;
    const char* file;
    std::string content;
    Texts columns;
    Rows rows;
};

class DelimitedAnswer : public ::testing::TestWithParam<FileCase> {};

TEST_P(DelimitedAnswer, IsTheRecordWritersText) {
    const FileCase& c = GetParam();
    // Lives to the end of the test, so the file is there while it is imported.
    testing::TempDir dir;
    EXPECT_EQ(answer_json(import_tabular_file(dir.write(c.file, c.content))),
              wire::to_json(ParsedTable{c.columns, c.rows}));
}

// In the ragged case the first column is empty throughout and is dropped, as are the empty cells
// past the fifth. The blank line and the line of commas together give one empty row. In the typed
// case 1e3 becomes 1.00E+03, 12.5% becomes 12.50%, and the apostrophe before 007 goes while its
// zeros stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelimitedAnswer,
    ::testing::Values(
        FileCase{"Empty", "t.csv", "", {""}, {}},
        FileCase{"RaggedRowsEmptyCellsAndABlankLine",
                 "t.csv",
                 ",a,,b\n,1\n\n,,,,\n,2,3,4,5,,\n",
                 {"a", "", "b", ""},
                 {{"1", "", "", ""}, {"", "", "", ""}, {"2", "3", "4", "5"}}},
        FileCase{"QuotesControlsAndUnicode",
                 "t.csv",
                 "\"q\"\"uote\",\"back\\slash\",\"tab\there\",\"line\r\nbreak\",\"bell\x07\"\nÅngström,日本,😀,\x7F\n",
                 {"q\"uote", "back\\slash", "tab\there", "line\r\nbreak", "bell\x07"},
                 {{"Ångström", "日本", "😀", "\x7F", ""}}},
        FileCase{"TypedNumbersAndTexts",
                 "t.tsv",
                 "n\tpct\twhen\n1e3\t12.5%\t2024-01-15\n'007\t\tx\n",
                 {"n", "pct", "when"},
                 {{"1.00E+03", "12.50%", "2024-01-15"}, {"007", "", "x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XlsxAnswer, FormulasDatesAndTextsAreTheRecordWritersText) {
    if (!testing::python_has({"openpyxl"})) GTEST_SKIP() << "python3-openpyxl missing";
    testing::TempDir dir;
    // The script runs with the directory as its working directory, so the relative name it saves
    // under lands where dir.file looks.
    ASSERT_EQ(testing::run_python(dir, R"PY(
import datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws['B2'] = 'say "hi"'; ws['C2'] = 'back\\slash'; ws['D2'] = 'tab\tand\nline'; ws['E2'] = 'Ångström 😀'
ws['B3'] = datetime.date(2024, 1, 15); ws['C3'] = datetime.datetime(2024, 1, 15, 10, 30)
ws['D3'] = '=1+1'; ws['E3'] = 0.125; ws['E3'].number_format = '0.0%'
ws['C5'] = True
wb.save('answer.xlsx')
)PY"),
              0);
    const Texts columns = {"say \"hi\"", "back\\slash", "tab\tand\nline", "Ångström 😀"};
    // The area starts at B2, so B is the first column. D3 is a formula saved without a result and
    // shows as #ERROR!; row 4 was never written and comes out empty; C5 lands in the second
    // column.
    const Rows rows = {
        {"2024-01-15", "2024-01-15 10:30:00", "#ERROR!", "12.5%"}, {"", "", "", ""}, {"", "TRUE", "", ""}};
    EXPECT_EQ(answer_json(import_tabular_file(dir.file("answer.xlsx"))), wire::to_json(ParsedTable{columns, rows}));
}

}  // namespace
}  // namespace zarvo::tabular
