// The spreadsheet engine where it deliberately shows what a spreadsheet shows rather than what
// numfmt prints, and the workbook's date systems, typed-input year and populated area.
#include <gtest/gtest.h>

#include "tabular/date_serial.hpp"
#include "tabular/number_format.hpp"
#include "tabular/table_import.hpp"
#include "tabular/typed_input.hpp"
#include "tabular/workbook.hpp"
#include "test_support.hpp"

namespace zarvo::tabular {
namespace {

// Checks the number formatter, the reader of typed cell text and the workbook's sparse cells
// against literal results. The format tests each walk a table of cases, parse the code, render the
// value under the case's date system and compare the text. The typed-input tests pass the current
// year and the date system as arguments, so no result hangs on the clock. The workbook tests enter
// cells or push bare rows, then turn the first sheet into a table, where the populated area
// decides the headings and the rows.
struct FormatCase {
    const char* code;
    double value;
    DateSystem dates;
    const char* expected;
};

TEST(NumberFormat, RendersTheCasesNumfmtGetsWrong) {
    const FormatCase cases[] = {
        {"# ?"
         "?/??",
         3.14159265358979, DateSystem::from_1900, "3 14/99"},  // the closest two-digit fraction
        {"# ??"
         "?/???",
         3.14159265358979, DateSystem::from_1900, "3  16/113"},
        {"# ?/?", 0.999999, DateSystem::from_1900, "1    "},
        {"?/?", 1e20, DateSystem::from_1900, "100000000000000000000/1"},
        {"##0.0E+0", 0.999999, DateSystem::from_1900, "1.0E+0"},
        {"0.00E+00", 9.999, DateSystem::from_1900, "1.00E+01"},
        {"General", 99999999999.9, DateSystem::from_1900, "1E+11"},
        {"General", 1.23456789e-5, DateSystem::from_1900, "1.23457E-05"},
        {"hh:mm A/P", 0.5625, DateSystem::from_1900, "01:30 P"},
        {"h:mm a/p", 0.0625, DateSystem::from_1900, "1:30 a"},
        {"[$\xE2\x82\xAC-407]#,##0.00", 1234.5, DateSystem::from_1900,
         "\xE2\x82\xAC"
         "1,234.50"},
        {"yyyy-mm-dd", -1, DateSystem::from_1900, "-1"},  // before the calendar
        {"yyyy-mm-dd", 3e6, DateSystem::from_1900, "3000000"},
        {"yyyy-mm-dd", 0, DateSystem::from_1900, "1900-01-00"},
        {"yyyy-mm-dd ddd", 60, DateSystem::from_1900, "1900-02-29 Wed"},  // the leap day that never was
        {"yyyy-mm-dd ddd", 61, DateSystem::from_1900, "1900-03-01 Thu"},
        {"yyyy-mm-dd", 0, DateSystem::from_1904, "1904-01-01"},
        {"yyyy-mm-dd", 43844, DateSystem::from_1904, "2024-01-15"},
        {"[Red]0.0;[Blue]-0.0", -2.25, DateSystem::from_1900, "-2.3"},  // colours change no text
        {";;;", 5, DateSystem::from_1900, ""},
        {"0.00", -0.001, DateSystem::from_1900, "0.00"},  // no minus before nothing but zeros
        {"0;(0)", -0.2, DateSystem::from_1900, "(0)"},
        {"[>100]\"many\";[<=100]\"few\"", 100, DateSystem::from_1900, "few"},
    };
    for (const auto& c : cases) {
        std::string out;
        render_number(parse_number_format(c.code), c.value, c.dates, out);
        // The code and the value are printed with a mismatch because the loop goes on after a
        // failure, and the line alone would not tell which case broke.
        EXPECT_EQ(out, c.expected) << c.code << " " << c.value;
    }
}

// Elapsed times count whole hours, minutes or seconds while that count is exact; a longer span
// shows its value plainly rather than overflowed or rounded digits.
TEST(NumberFormat, ElapsedTimesShowExactCountsOrThePlainValue) {
    // What must stay exact is the count in the smallest unit shown, and the cases lie on both
    // sides of 2^53, about 9.007e15. Under "[h]:mm:ss", 1e11 days are 8.64e15 seconds and 1.5e11
    // days are 1.296e16. Under "[ss].000" milliseconds count, so the limit comes far sooner: 1e8
    // days are 8.64e15 of them, 1.1e8 days are 9.504e15.
    const FormatCase cases[] = {
        {"[h]:mm", 36.125, DateSystem::from_1900, "867:00"},
        {"[h]:mm:ss", 1e11, DateSystem::from_1900, "2400000000000:00:00"},  // 8.64e15 s, still exact
        {"[h]:mm:ss", -1e11, DateSystem::from_1900, "-2400000000000:00:00"},
        {"[ss].000", 1e8, DateSystem::from_1900, "8640000000000.000"},
        {"[h]:mm:ss", 1.5e11, DateSystem::from_1900, "1.5E+11"},
        {"[ss].000", 1.1e8, DateSystem::from_1900, "110000000"},
        {"[h]:mm:ss", 1e15, DateSystem::from_1900, "1E+15"},
        {"[mm]:ss", 1e15, DateSystem::from_1900, "1E+15"},
        {"[ss]", 1e15, DateSystem::from_1900, "1E+15"},
        {"[h]:mm:ss", -1e15, DateSystem::from_1900, "-1E+15"},
        {"[h]:mm:ss", 9.2e18, DateSystem::from_1904, "9.2E+18"},
        {"[h]:mm:ss", 1e300, DateSystem::from_1900, "1E+300"},
    };
    for (const auto& c : cases) {
        std::string out;
        render_number(parse_number_format(c.code), c.value, c.dates, out);
        EXPECT_EQ(out, c.expected) << c.code << " " << c.value;
    }
}

// The four sections serve positive numbers, negative numbers, zero and text in that order, and "@"
// stands for the text itself. The minus of "-1.3" comes from the second section's own literal, so
// a second sign added by the renderer would show here.
TEST(NumberFormat, TextSectionWrapsTextAndNumbersIgnoreIt) {
    const NumberFormat format = parse_number_format("0.0;-0.0;\"zero\";\"<\"@\">\"");
    std::string text, number, zero;
    render_text(format, "abc", text);
    render_number(format, -1.25, DateSystem::from_1900, number);
    render_number(format, 0, DateSystem::from_1900, zero);
    EXPECT_EQ(text, "<abc>");
    EXPECT_EQ(number, "-1.3");
    EXPECT_EQ(zero, "zero");
}

struct InputCase {
    const char* input;
    InputKind kind;
    // Compared only when the kind is number; the other cases hold 0 as a filler.
    double number;
    // Compared for all kinds, so text, formulas and errors must leave the format empty.
    const char* format;
};

TEST(TypedInput, ReadsAsAUserTypesIt) {
    // The result is dereferenced unchecked, so the date given here must be one that exists.
    const double jan2_2030 = *serial_from_date(2030, 1, 2, DateSystem::from_1900);
    const double jan15_2030 = *serial_from_date(2030, 1, 15, DateSystem::from_1900);
    // Two-digit years split between 29 and 30: "1/2/29" is 2029 but "1/2/30" is 1930, even with
    // 2030 as the current year. Input that breaks a clock or grouping rule falls back to text
    // instead of failing, as "13:00 pm" does.
    const InputCase cases[] = {
        {"1/2", InputKind::number, jan2_2030, "m/d"},  // a date without a year falls in this year
        {"15 Jan", InputKind::number, jan15_2030, "d mmm"},
        {"15-January", InputKind::number, jan15_2030, "d-mmmm"},
        {"'=1+1", InputKind::text, 0, ""},
        {"'", InputKind::text, 0, ""},
        {"=", InputKind::text, 0, ""},
        {"=A1*2", InputKind::formula, 0, ""},
        {"#div/0!", InputKind::error, 0, ""},
        {"1,23", InputKind::text, 0, ""},  // separators stand between groups of three
        {"1,2345", InputKind::text, 0, ""},
        {"25:10", InputKind::text, 0, ""},
        {"13:00 pm", InputKind::text, 0, ""},
        {"12:00 am", InputKind::number, 0, "hh:mm AM/PM"},
        {"(1,234.50)", InputKind::number, -1234.5, "#,##0.00"},
        {"2/29/2023", InputKind::text, 0, ""},  // no such day
        {"1/2/29", InputKind::number, *serial_from_date(2029, 1, 2, DateSystem::from_1900), "m/d/yy"},
        {"1/2/30", InputKind::number, *serial_from_date(1930, 1, 2, DateSystem::from_1900), "m/d/yy"},
    };
    for (const auto& c : cases) {
        const TypedInput typed = read_typed_input(c.input, 2030, false);
        EXPECT_EQ(typed.kind, c.kind) << c.input;
        if (c.kind == InputKind::number) {
            EXPECT_DOUBLE_EQ(typed.number, c.number) << c.input;
        }
        EXPECT_EQ(typed.format, c.format) << c.input;
    }
    // The leading apostrophe forces text and is dropped from what is kept, so "=1+1" survives as
    // characters and not as a formula.
    EXPECT_EQ(read_typed_input("'=1+1", 2030, false).text, "=1+1");
}

// The last argument selects the 1904 system. The two serials of one day differ by 1462, the serial
// that 1904-01-01 has when counting from 1900, with the nonexistent 1900-02-29 included.
TEST(TypedInput, DatesCountInTheWorkbooksDateSystem) {
    EXPECT_DOUBLE_EQ(read_typed_input("2024-01-15", 2030, false).number, 45306);
    EXPECT_DOUBLE_EQ(read_typed_input("2024-01-15", 2030, true).number, 43844);
}

// Arguments are sheet, row, column and text, with the sheet counted from 0 and rows and columns
// from 1. Row 2 is filled before row 1 and column 3 before column 1, so a plain append would leave
// the cells out of order.
TEST(Workbook, TypedInputOverwritesAndKeepsCellsInColumnOrder) {
    Workbook book = Workbook::create_empty("en", "UTC");
    book.enter_input(0, 2, 3, "later");
    book.enter_input(0, 2, 1, "12%");
    book.enter_input(0, 1, 2, "x");
    // Replaces "later" in the same cell; a second cell in column 3 would be the wrong outcome.
    book.enter_input(0, 2, 3, "TRUE");
    const PopulatedArea area = book.populated_area(0);
    EXPECT_EQ(area.first_row, 1u);
    EXPECT_EQ(area.last_row, 2u);
    EXPECT_EQ(area.first_column, 1u);
    EXPECT_EQ(area.last_column, 3u);
    const ParsedTable table = testing::answered(table_from_first_sheet(book));
    // The area's first row becomes the headings, with empty texts for columns 1 and 3, which only
    // row 2 fills.
    EXPECT_EQ(table.columns, (std::vector<std::string>{"", "x", ""}));
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"12%", "", "TRUE"}}));
    EXPECT_THROW(book.enter_input(1, 1, 1, "x"), TableError);
}

// The rows are pushed directly because entering input would create cells. Rows 5 and 9 must not
// stretch the area to five rows: without a cell the table is one empty heading and no rows.
TEST(Workbook, StoredRowsWithoutCellsGiveTheSingleEmptyCellArea) {
    Workbook book = Workbook::create_empty("en", "UTC");
    book.sheets()[0].rows.push_back(Row{5, {}});
    book.sheets()[0].rows.push_back(Row{9, {}});
    const ParsedTable table = testing::answered(table_from_first_sheet(book));
    EXPECT_EQ(table.columns, std::vector<std::string>{""});
    EXPECT_TRUE(table.rows.empty());
}

TEST(Workbook, NoSheetIsAnInvalidSheetIndex) {
    // The plain constructor makes a workbook without sheets, unlike create_empty, whose sheet 0
    // the other tests use.
    Workbook book("en", "UTC");
    try {
        table_from_first_sheet(book);
        // Reached only if nothing was thrown; the try block is needed because the message is
        // checked as well as the type.
        FAIL();
    } catch (const TableError& e) {
        EXPECT_STREQ(e.what(), "Invalid sheet index");
    }
}

}  // namespace
}  // namespace zarvo::tabular
