// Delimited text through "parse_table"'s body: the reader's quoting and record rules, typed input
// of every field into a fresh workbook, and the table read off its populated area.
#include <gtest/gtest.h>
#include <fstream>
#include <unistd.h>

#include "tabular/csv_reader.hpp"
#include "tabular/table_import.hpp"
#include "test_support.hpp"

namespace zarvo::tabular {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// One file and the table expected from it. The first record with any content becomes `columns`,
// later ones become `rows`, and each row is padded to the width of the columns. The texts are what
// the workbook displays, not the raw fields: `1e5` is expected as `1.00E+05`.
struct CsvCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters and
    // digits only.
    const char* name;
    const char* file;  // file name, so the suffix picks the delimiter
    std::string content;
    std::vector<std::string> columns;
    Rows rows;
};

class CsvImport : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvImport, AnswersTheTableOfDisplayTexts) {
    const CsvCase& c = GetParam();
    testing::TempDir dir;
    const ParsedTable table = testing::import_table(dir.write(c.file, c.content));
    EXPECT_EQ(table.columns, c.columns);
    EXPECT_EQ(table.rows, c.rows);
}

// The width comes from the last field that is not empty in any record: `2,3,4,5,,` has six fields
// but counts as four, so the heading `a,b,c` gains an empty fourth name and the record `1` gains
// three empty texts. A file with no content at all still gives one column with an empty name.
// Fields are typed as if entered by hand: `0012` turns into the number 12, while a leading
// apostrophe, as in `'0012`, makes it text and keeps the zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvImport,
    ::testing::Values(
        CsvCase{"EmptyFile", "t.csv", "", {""}, {}}, CsvCase{"OnlyEmptyFields", "t.csv", ",,\n,\n\"\",\n", {""}, {}},
        CsvCase{"ByteOrderMarkDropped", "t.csv", "\xEF\xBB\xBFname,n\nx,1\n", {"name", "n"}, {{"x", "1"}}},
        CsvCase{"BlankLinesAreNoRecords", "t.csv", "a,b\n\n\r\n1,2\n\n", {"a", "b"}, {{"1", "2"}}},
        CsvCase{"DoubledQuote", "t.csv", "\"a\"\"b\",c\n", {"a\"b", "c"}, {}},
        CsvCase{"LineBreaksInsideQuotes", "t.csv", "\"x\r\ny\",\"p\nq\"\r\n1,2\r\n", {"x\r\ny", "p\nq"}, {{"1", "2"}}},
        CsvCase{"DelimiterInsideQuotes", "t.csv", "\"a,b\",c\n", {"a,b", "c"}, {}},
        CsvCase{"CarriageReturnEndsRecords", "t.csv", "a,b\r1,2\r", {"a", "b"}, {{"1", "2"}}},
        CsvCase{"LeadingZerosLeaveTheNumber", "t.csv", "v\n0012\n", {"v"}, {{"12"}}},
        CsvCase{"MonthAndDayWithoutYear", "t.csv", "v\n1/2\n", {"v"}, {{"1/2"}}},
        CsvCase{"FormulasAreNeverEvaluated", "t.csv", "v,w\n=1+1,=SUM(A1:A3)\n", {"v", "w"}, {{"#ERROR!", "#ERROR!"}}},
        CsvCase{"TypedValues",
                "t.csv",
                "pct,cur,date,time,bool,text,err,thousands,sci\n"
                "12.5%,$1234.5,2024-01-15,1:30 PM,true,'0012,#n/a,\"1,234\",1e3\n",
                {"pct", "cur", "date", "time", "bool", "text", "err", "thousands", "sci"},
                {{"12.50%", "$1,234.50", "2024-01-15", "1:30 PM", "TRUE", "0012", "#N/A", "1,234", "1.00E+03"}}},
        CsvCase{"RaggedRowsSpanTheWidestNonEmptyField",
                "t.csv",
                "a,b,c\n1\n2,3,4,5,,\n",
                {"a", "b", "c", ""},
                {{"1", "", "", ""}, {"2", "3", "4", "5"}}},
        CsvCase{"HeadingWiderThanTheRowsPadsEveryRow",
                "t.csv",
                "a,b,c,d\n1\n2,3\n\n,,4\n",
                {"a", "b", "c", "d"},
                {{"1", "", "", ""}, {"2", "3", "", ""}, {"", "", "4", ""}}},
        CsvCase{"TrailingEmptyFieldsDoNotWidenTheArea", "t.csv", "a,b,,,\n1,2,,\n,,,,,,\n", {"a", "b"}, {{"1", "2"}}},
        CsvCase{"EmptyFirstColumnIsNotPartOfTheArea", "t.csv", ",a,b\n,1,2\n", {"a", "b"}, {{"1", "2"}}},
        CsvCase{"EmptyFirstRecordIsNotTheHeading", "t.csv", ",,\na,b\n1,2\n", {"a", "b"}, {{"1", "2"}}},
        CsvCase{"TsvKeepsCommas", "t.tsv", "a,b\tc\n1,5\t2\n", {"a,b", "c"}, {{"1,5", "2"}}},
        CsvCase{"CsvKeepsTabs", "t.csv", "a\tb,c\n", {"a\tb", "c"}, {}},
        CsvCase{"UpperCaseSuffix", "T.CSV", "a,b\n", {"a", "b"}, {}},
        CsvCase{"MixedCaseTsvSuffix", "t.Tsv", "a\tb\n", {"a", "b"}, {}},
        CsvCase{"TextAfterClosingQuoteStaysInTheField", "t.csv", "\"ab\"c,d\n", {"abc", "d"}, {}},
        CsvCase{"NoTrimming", "t.csv", " a , b \n", {" a ", " b "}, {}},
        CsvCase{"NumbersShowAsGeneralShowsThem",
                "t.csv",
                "a,b,c,d,e\n007,1e5,-0.0,208460025900,-999999500000\n",
                {"a", "b", "c", "d", "e"},
                {{"7", "1.00E+05", "0", "2.0846E+11", "-1E+12"}}},
        CsvCase{"ByteOrderMarkCrLfQuotedBreaksAndRaggedRows",
                "t.csv",
                "\xEF\xBB\xBF"
                "a,b,c\r\n1,\"x\r\ny\"\r\n2,3,4,5\r\n",
                {"a", "b", "c", ""},
                {{"1", "x\r\ny", "", ""}, {"2", "3", "4", "5"}}},
        // Fields of about a word's length, ending on each side of eight bytes, and text outside
        // ASCII right after a short field.
        CsvCase{"FieldsAroundAWordsLength",
                "t.csv",
                "abcdefg,abcdefgh,abcdefghi\r\nabcdefghijklmnopq,x,\xC3\xA9t\xC3\xA9\nabcdefghijklmnop\n",
                {"abcdefg", "abcdefgh", "abcdefghi"},
                {{"abcdefghijklmnopq", "x", "\xC3\xA9t\xC3\xA9"}, {"abcdefghijklmnop", "", ""}}},
        CsvCase{"TsvWithCrLf", "t.tsv", "a\tb\r\n1.50\t\"q\tr\"\r\n", {"a", "b"}, {{"1.5", "q\tr"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvImportErrors, InvalidUtf8NamesRecordLineFieldAndByte) {
    testing::TempDir dir;
    // Latin-1 "José" and "Köln": the second record's first field breaks at byte 3.
    const std::string path = dir.write("latin1.csv", "name,city\nJos\xE9,K\xF6ln\n");
    // Records count from 0 with the heading as record 0, lines count from 1, and the byte is where
    // the record starts in the file: `name,city` and its line feed take 10 bytes. The index at the
    // end counts within the field.
    EXPECT_EQ(testing::import_error(path),
              "CSV parse error: record 1 (line 2, field: 0, byte: 10): invalid utf-8: invalid UTF-8 in field 0 "
              "near byte index 3");
    const std::string later = dir.write("later.csv", "a,b\n\"x\ny\",ok\n1,\"\xC3\x28\"\n");
    EXPECT_EQ(testing::import_error(later),
              "CSV parse error: record 2 (line 4, field: 1, byte: 13): invalid utf-8: invalid UTF-8 in field 1 "
              "near byte index 0");
}

// Each kind of ill-formed UTF-8 stops the import at the first byte of the field that is not part of a
// well-formed sequence; well-formed text of every length, up to the last code point, is read as it is.
// Quoted or not, the field's bytes are judged alike.
TEST(CsvImportErrors, EachIllFormedSequenceIsFoundAtItsFirstByte) {
    // The expected index is where the broken sequence starts, not where it turns out to be broken:
    // in `abcd\xE2\x82` it is 4, although the text ends only at 6. Some sequences have the right
    // shape but a forbidden value: E0 80 80 would spell U+0000 in three bytes, ED A0 80 is the
    // surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
    struct Case {
        const char* name;
        std::string field;
        int invalid_at;  // -1: the field is valid UTF-8
    } cases[] = {
        {"two-byte letters", "Jos\xC3\xA9", -1},
        {"the ends of each length", "a\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", -1},
        {"past the ASCII of a long field", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xE2\x82\xAC", -1},
        {"a stray continuation byte", "ab\x80", 2},
        {"an overlong two-byte lead", "\xC0\x80", 0},
        {"an overlong three-byte sequence", "x\xE0\x80\x80", 1},
        {"a surrogate", "xy\xED\xA0\x80", 2},
        {"past the last code point", "\xF4\x90\x80\x80", 0},
        {"a byte that never begins a sequence", "abc\xF5\x80", 3},
        {"a sequence cut short by the field's end", "abcd\xE2\x82", 4},
        {"a lead without its continuation", "a\xC3(", 1},
        {"Latin-1 after a long run of ASCII", "yyyyyyyyyyyyyyyyyyyyy\xE9", 21},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        for (const bool quoted : {false, true}) {
            const std::string field = quoted ? "\"" + c.field + "\"" : c.field;
            // The heading `a` and its line feed take two bytes, so the record starts at byte 2 in
            // every expected message, quoted or not.
            const std::string path = dir.write("t.csv", "a\n" + field + "\n");
            const std::string error = testing::import_error(path);
            if (c.invalid_at < 0) {
                EXPECT_EQ(error, "") << c.name << (quoted ? " (quoted)" : "");
                // The table is read only after a clean import, so a case that fails is reported
                // once, by the expectation above.
                if (error.empty()) {
                    EXPECT_EQ(testing::import_table(path).rows, Rows{{c.field}}) << c.name;
                }
            } else {
                EXPECT_EQ(error,
                          "CSV parse error: record 1 (line 2, field: 0, byte: 2): invalid utf-8: invalid UTF-8 in "
                          "field 0 near byte index " +
                              std::to_string(c.invalid_at))
                    << c.name << (quoted ? " (quoted)" : "");
            }
        }
    }
}

TEST(CsvImportErrors, MissingDelimitedFileGivesTheSystemText) {
    testing::TempDir dir;
    EXPECT_EQ(testing::import_error(dir.file("absent.csv")), "No such file or directory (os error 2)");
    EXPECT_EQ(testing::import_error(dir.path().string() + "/.tsv"), "No such file or directory (os error 2)");
}

// Another program may cut a file short while its table is being read (a script rewriting its
// output): the read ends in the system's error text, and this process, with everything else the
// user has open in it, goes on.
TEST(CsvImportErrors, AFileCutShortWhileItIsReadEndsInAnErrorNotACrash) {
    testing::TempDir dir;
    // Each line has 29 bytes, so the loop stops after 36158 lines with 1048582 bytes. The size
    // matters: most of the file must still be unread when it is cut, or the reader could finish
    // from what it already holds.
    std::string content;
    while (content.size() < (1u << 20)) content += "hello world text,12345,67890\n";
    const std::string path = dir.write("cut.csv", content);
    // The first pass cuts the file between two fields of the first record, the second after that
    // record's last field, so that the next call starts a new record.
    for (const bool mid_record : {true, false}) {
        CsvReader reader(path, ',');
        ASSERT_TRUE(reader.next_record());
        std::string_view field;
        ASSERT_TRUE(reader.next_field(field));
        EXPECT_EQ(field, "hello world text");
        if (!mid_record) {
            while (reader.next_field(field)) {
            }
        }
        // Shortens the same file the reader has open; replacing it with a new one would leave the
        // reader its old content. After the cut a plain read would report an ordinary end of file
        // and a memory mapping would raise SIGBUS, and neither outcome is accepted here.
        ASSERT_EQ(::truncate(path.c_str(), 0), 0);
        try {
            // In the first pass this call comes while two fields of the current record are unread,
            // so the reader has to get past them by itself.
            while (reader.next_record()) {
                while (reader.next_field(field)) {
                }
            }
            // Reached only when no exception came, which would mean that a shortened table was
            // passed off as complete.
            ADD_FAILURE() << "the cut file was read to its end as if it were whole";
        } catch (const TableError& error) {
            EXPECT_STREQ(error.what(), "Input/output error (os error 5)");
        }
        // The second pass needs the full content again, and opens its own reader on the same path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
}

TEST(CsvImportPaths, OnlyCsvAndTsvSuffixesAreDelimitedText) {
    testing::TempDir dir;
    for (const char* name : {"t.xlsx", "t.xlsm", "t.xls", "t.txt", "noext", "t.csv.bak"}) {
        // The error text shows which reader was chosen: these names lead to the workbook reader,
        // which finds no Zip archive in plain text. In `t.csv.bak` only the last suffix counts.
        EXPECT_EQ(testing::import_error(dir.write(name, "a,b\n1,2\n")),
                  "Zip(\"invalid Zip archive: Not a zip archive\")")
            << name;
    }
}

TEST(CsvImportPaths, APathOfExactlyFourCharactersIsDelimitedText) {
    testing::TempDir dir;
    dir.write(".csv", "a,b\n");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // The whole path has to be the four characters `.csv`, which works only relative to the
    // current directory. std::filesystem treats such a name as one without an extension, so a
    // choice based on `extension()` would miss it.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const ParsedTable table = testing::import_table(".csv");
    // The working directory belongs to the whole process, so it is put back before the table is
    // checked and before later tests resolve relative paths.
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(table.columns, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace zarvo::tabular
