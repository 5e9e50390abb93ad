// Worksheets written by hand in the orders a writer may choose: rows and cells out of order or
// written twice, gaps, rows without cells, cells without references. The import reads them as
// the workbook that keeps every cell does.
#include <gtest/gtest.h>

#include "tabular/table_import.hpp"
#include "tabular/xlsx_reader.hpp"
#include "test_support.hpp"
#include "zip_writer.hpp"

namespace zarvo::tabular {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

// A workbook of one sheet whose sheetData holds `rows_xml`, in stored members.
std::string workbook_with_sheet(const testing::TempDir& dir, const std::string& name, const std::string& rows_xml) {
    // Shared prefix of the relationship types and of the "r" namespace; the sheet's r:id is found
    // only if that namespace matches.
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The parts form a chain that a reader follows: the root relationships name the workbook, its
    // sheet carries rId1, and the workbook's own relationships resolve rId1 to sheet1.xml. There
    // is no shared strings part, so cases must write text inline or as "str" and not as "s".
    const std::vector<testing::ZipEntry> entries = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rels +
             "/officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"" +
             rels +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
             "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rels +
             "/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" +
             rows_xml + "</sheetData></worksheet>"},
    };
    return dir.write(name, testing::build_zip(entries));
}

struct OrderCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    std::string rows_xml;
    // Texts of the area's first row, which also set the width that each entry of rows must have.
    Texts columns;
    Rows rows;
};

class SheetOrder : public ::testing::TestWithParam<OrderCase> {};

// The import is held against the literal expectations first, then the loaded workbook against the
// import, so a failure shows which of the two readings strayed.
TEST_P(SheetOrder, ImportAnswersWhatTheKeptWorkbookShows) {
    const OrderCase& c = GetParam();
    testing::TempDir dir;
    const std::string path = workbook_with_sheet(dir, "book.xlsx", c.rows_xml);
    const ParsedTable table = testing::import_table(path);
    EXPECT_EQ(table.columns, c.columns);
    EXPECT_EQ(table.rows, c.rows);
    // Loads the whole workbook and then extracts the table, a second route to the same answer from
    // the same file.
    const ParsedTable kept = testing::answered(table_from_first_sheet(load_xlsx(path, "en", "UTC")));
    EXPECT_EQ(kept.columns, table.columns);
    EXPECT_EQ(kept.rows, table.rows);
}

// In the first case row 3 comes twice: B3 ends as 4 because the later cell wins, A3 joins it, and
// the unwritten row 2 appears empty. In the gaps case the cells span columns B to E, so four
// columns are shown, while the bare rows 2 and 7 still extend the area: row 2 gives empty headings
// and rows 3 to 7 follow. A cell before any row lands in row 1, which moves the unnumbered row to
// row 2. With no cell at all, bare rows count for nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetOrder,
    ::testing::Values(
        OrderCase{"RowsOutOfOrderAndACellWrittenTwice",
                  "<row r=\"3\"><c r=\"B3\"><v>3</v></c></row>"
                  "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c><c r=\"B1\"><v>1</v></c></row>"
                  "<row r=\"3\"><c r=\"B3\"><v>4</v></c><c r=\"A3\"><v>5</v></c></row>",
                  {"h", "1"},
                  {{"", ""}, {"5", "4"}}},
        OrderCase{"CellsOutOfOrderWithinARow",
                  "<row r=\"1\"><c r=\"C1\" t=\"str\"><v>c</v></c><c r=\"A1\" t=\"str\"><v>a</v></c></row>"
                  "<row r=\"2\"><c r=\"B2\" t=\"e\"><v>#N/A</v></c></row>",
                  {"a", "", "c"},
                  {{"", "#N/A", ""}}},
        OrderCase{"GapsOffsetColumnsAndRowsWithoutCells",
                  "<row r=\"2\"/><row r=\"3\"><c r=\"C3\"><v>1</v></c><c r=\"E3\"><v>2</v></c></row>"
                  "<row r=\"5\"><c r=\"B5\" t=\"b\"><v>1</v></c></row><row r=\"7\"/>",
                  {"", "", "", ""},
                  {{"", "1", "", "2"}, {"", "", "", ""}, {"TRUE", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}}},
        OrderCase{"CellsWithoutReferencesAndACellBeforeAnyRow",
                  "<c><v>7</v></c><row><c><v>1</v></c><c><v>2</v></c></row>",
                  {"7", ""},
                  {{"1", "2"}}},
        OrderCase{"RowsWithoutAnyCell", "<row r=\"4\"/><row r=\"9\"/>", {""}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarvo::tabular
