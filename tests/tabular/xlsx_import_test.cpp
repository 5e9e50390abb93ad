// Workbooks written by openpyxl and xlsxwriter, repacked with bzip2 and Zstandard members, and
// damaged on purpose, read through "parse_table"'s body.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tabular/load_error.hpp"
#include "tabular/table_import.hpp"
#include "tabular/xlsx_reader.hpp"
#include "test_support.hpp"
#include "zip_writer.hpp"

namespace zarvo::tabular {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

// Builds every workbook the tests below read, in the test's own directory.
constexpr const char* build_workbooks = R"PY(
import datetime, os, zipfile
import openpyxl, xlsxwriter

# openpyxl: data from C3, a date, a time, a percentage, a formula without a stored result, a cell
# holding only formatting far out, and a stored row without cells below everything.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws['C3'] = 'name'; ws['D3'] = 'when'; ws['E3'] = 'pct'; ws['F3'] = 'at'
ws['C4'] = 'alpha'; ws['D4'] = datetime.date(2024, 1, 15)
ws['E4'] = 0.125; ws['E4'].number_format = '0.0%'
ws['F4'] = datetime.time(13, 45); ws['G4'] = '=1+1'
ws['C5'] = 3.5; ws['D5'] = datetime.datetime(2024, 1, 15, 10, 30)
ws['J9'].number_format = '0.00'
ws.row_dimensions[12].height = 30
wb.create_sheet('Second')['A1'] = 'not read'
wb.save('openpyxl.xlsx')

# xlsxwriter: shared strings, custom formats, a boolean, formulas with stored results.
wb = xlsxwriter.Workbook('xlsxwriter.xlsx')
ws = wb.add_worksheet('Data')
wb.add_worksheet('Other').write(0, 0, 'not read')
money = wb.add_format({'num_format': '#,##0.00'})
share = wb.add_format({'num_format': '0.0%'})
elapsed = wb.add_format({'num_format': '[h]:mm'})
day = wb.add_format({'num_format': 'mmm d, yyyy'})
ws.write_row(0, 0, ['label', 'amount', 'share', 'elapsed', 'day', 'flag', 'calc'])
ws.write_string(1, 0, 'first')
ws.write_number(1, 1, 1234.567, money)
ws.write_number(1, 2, 0.256, share)
ws.write_number(1, 3, 1.5, elapsed)
ws.write_datetime(1, 4, datetime.date(2024, 2, 29), day)
ws.write_boolean(1, 5, True)
ws.write_formula(1, 6, '=B2*2', None, 2469.134)
ws.write_string(2, 0, 'first')
ws.write_number(2, 1, -5, money)
ws.write_formula(2, 6, '=A3&"!"', None, 'first!')
wb.close()

# A sheet of a few megabytes, so that a Zstandard member spans many read and decode chunks.
wb = xlsxwriter.Workbook('large.xlsx')
ws = wb.add_worksheet()
for r in range(40000):
    ws.write_row(r, 0, [r, r * 0.5, 'row %d' % r, -r])
wb.close()

# A formatting-only cell in the sheet's far corner.
wb = openpyxl.Workbook()
wb.active['A1'] = 'x'
wb.active['XFD1048576'].number_format = '0.00'
wb.save('far_corner.xlsx')

# The 1904 date system.
wb = xlsxwriter.Workbook('date1904.xlsx', {'date_1904': True})
ws = wb.add_worksheet()
iso = wb.add_format({'num_format': 'yyyy-mm-dd'})
ws.write_datetime(0, 0, datetime.date(2024, 1, 15), iso)
ws.write_number(0, 1, 0, iso)
wb.close()

def repack(source, target, compression, change=None):
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, 'w', compression=compression) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if change:
                data = change(info.filename, data)
            if data is not None:
                dst.writestr(info.filename, data)

repack('xlsxwriter.xlsx', 'bzip2.xlsx', zipfile.ZIP_BZIP2)
repack('xlsxwriter.xlsx', 'truncated_xml.xlsx', zipfile.ZIP_DEFLATED,
       lambda name, data: data[: len(data) // 2] if name == 'xl/worksheets/sheet1.xml' else data)
repack('xlsxwriter.xlsx', 'no_workbook.xlsx', zipfile.ZIP_DEFLATED,
       lambda name, data: None if name == 'xl/workbook.xml' else data)
repack('xlsxwriter.xlsx', 'no_sheets.xlsx', zipfile.ZIP_DEFLATED,
       lambda name, data: data.replace(data[data.index(b'<sheets>'):data.index(b'</sheets>') + 9], b'<sheets/>')
       if name == 'xl/workbook.xml' else data)

# Characters XML cannot carry, which writers put as _xHHHH_, in shared strings and an inline string.
wb = xlsxwriter.Workbook('escapes.xlsx')
ws = wb.add_worksheet()
ws.write_string(0, 0, 'replaced by an inline string')
for r, text in enumerate(['first\r\nsecond', 'literal _x0041_ kept', 'bell\x07'], start=1):
    ws.write_string(r, 0, text)
wb.close()
repack('escapes.xlsx', 'escapes_inline.xlsx', zipfile.ZIP_DEFLATED,
       lambda name, data: data.replace(b'<c r="A1" t="s"><v>0</v></c>',
                                       b'<c r="A1" t="inlineStr"><is><t>in_x000d_line _xD83D__xDE00_</t></is></c>')
       if name == 'xl/worksheets/sheet1.xml' else data)

# Every member of a workbook, for the hand-built Zstandard containers.
for book in ('xlsxwriter', 'large'):
    os.mkdir(book + '.members')
    with zipfile.ZipFile(book + '.xlsx') as src, open(book + '.members/manifest.txt', 'w') as manifest:
        for i, info in enumerate(src.infolist()):
            with open('%s.members/%d' % (book, i), 'wb') as f:
                f.write(src.read(info.filename))
            manifest.write(info.filename + '\n')

# A damaged container: the first half of the file, and one with its sheet's deflate stream garbled.
data = open('xlsxwriter.xlsx', 'rb').read()
open('half.xlsx', 'wb').write(data[: len(data) // 2])
with zipfile.ZipFile('xlsxwriter.xlsx') as src:
    info = src.getinfo('xl/worksheets/sheet1.xml')
start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
garbled = bytearray(data)
for i in range(start + 2, start + min(info.compress_size, 40)):
    garbled[i] ^= 0x5A
open('garbled.xlsx', 'wb').write(bytes(garbled))
)PY";

// Each test gets its own directory with the whole set of workbooks built anew, so a test may add
// files without disturbing another.
class XlsxImport : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping or failing here keeps the test's body from running, so no test goes on to read
        // workbooks that were not built.
        if (!testing::python_has({"openpyxl", "xlsxwriter"})) GTEST_SKIP() << "python3-openpyxl or xlsxwriter missing";
        ASSERT_EQ(testing::run_python(dir_, build_workbooks), 0);
    }

    std::string path(const std::string& name) const { return dir_.file(name); }

    // The xlsxwriter workbook rebuilt by hand with the sheet (or every member) Zstandard-compressed.
    std::string zstd_workbook(bool every_member, bool corrupt_crc, const std::string& book = "xlsxwriter") const {
        const auto members = dir_.path() / (book + ".members");
        // The script writes one member name to a line and stores that member's bytes in a file
        // named by the line's index from 0. Reading the lines in order therefore pairs name and
        // bytes again and keeps the members in their first order.
        std::ifstream manifest(members / "manifest.txt");
        std::vector<testing::ZipEntry> entries;
        std::string name;
        for (int i = 0; std::getline(manifest, name); ++i) {
            // Binary, as the bytes must come back unchanged for sizes and checksums to be those of
            // the member.
            std::ifstream in(members / std::to_string(i), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const bool sheet = name == "xl/worksheets/sheet1.xml";
            // Method 93 is Zstandard and 0 is stored without compression. With every_member false
            // only the sheet is compressed; corrupt_crc touches the sheet alone in both cases, so
            // an error can be expected to name it.
            entries.push_back(
                {name, bytes.str(), static_cast<uint16_t>(every_member || sheet ? 93 : 0), sheet && corrupt_crc});
        }
        // The names differ so that one test can build several variants in the same directory
        // without overwriting. A wrong checksum decides the name first, whatever every_member
        // says.
        return dir_.write(book + (corrupt_crc    ? "_zstd_bad_crc.xlsx"
                                  : every_member ? "_zstd_all.xlsx"
                                                 : "_zstd_sheet.xlsx"),
                          testing::build_zip(entries));
    }

    // Made before SetUp runs and removed with the fixture after the test, so paths into it hold
    // for the whole test.
    testing::TempDir dir_;
};

// Shared by the tests that read this workbook under other compressions, which must all show the
// same table.
const Texts xlsxwriter_columns = {"label", "amount", "share", "elapsed", "day", "flag", "calc"};
const Rows xlsxwriter_rows = {
    {"first", "1,234.57", "25.6%", "36:00", "Feb 29, 2024", "TRUE", "2469.134"},
    {"first", "-5.00", "", "", "", "", "first!"},
};

TEST_F(XlsxImport, OpenpyxlWorkbookFromC3WithFormattingOnlyCellAndEmptyRow) {
    const ParsedTable table = testing::import_table(path("openpyxl.xlsx"));
    // The area runs from C3 to the formatting-only J9 and down to the stored empty row 12.
    EXPECT_EQ(table.columns, (Texts{"name", "when", "pct", "at", "", "", "", ""}));
    // C is the first column, so the formula in G4 is the fifth text. It was saved without a result
    // and shows as #ERROR!. The time alone shows as 13:45:00, with no date.
    Rows expected = {
        {"alpha", "2024-01-15", "12.5%", "13:45:00", "#ERROR!", "", "", ""},
        {"3.5", "2024-01-15 10:30:00", "", "", "", "", "", ""},
    };
    // Rows 6 to 12 are seven empty rows, each eight wide for columns C to J. With rows 4 and 5
    // that makes nine below the column names.
    for (int row = 6; row <= 12; ++row) expected.push_back(Texts(8, ""));
    EXPECT_EQ(table.rows, expected);
}

TEST_F(XlsxImport, XlsxwriterWorkbookWithSharedStringsFormatsAndStoredResults) {
    const ParsedTable table = testing::import_table(path("xlsxwriter.xlsx"));
    EXPECT_EQ(table.columns, xlsxwriter_columns);
    EXPECT_EQ(table.rows, xlsxwriter_rows);
}

TEST_F(XlsxImport, EscapedCharactersOfStringsAreShownAsTheyWereWritten) {
    const ParsedTable table = testing::import_table(path("escapes_inline.xlsx"));
    // This cell is the inline string put in place of the first shared one. Its lower-case _x000d_
    // becomes a carriage return, and the two surrogate escapes join into one character of four
    // UTF-8 bytes. Had the replacement in the script matched nothing, the old text would stand
    // here and the test would fail.
    EXPECT_EQ(table.columns, (Texts{"in\rline \xF0\x9F\x98\x80"}));
    // These come from shared strings. The text _x0041_ was meant literally and must not turn into
    // A.
    EXPECT_EQ(table.rows, (Rows{{"first\r\nsecond"}, {"literal _x0041_ kept"}, {"bell\x07"}}));
}

TEST_F(XlsxImport, Date1904System) {
    const ParsedTable table = testing::import_table(path("date1904.xlsx"));
    // Day 0 of this system is 1904-01-01. The two systems lie 1462 days apart, so a reader that
    // ignored the workbook's setting would show the first date as 2020-01-14.
    EXPECT_EQ(table.columns, (Texts{"2024-01-15", "1904-01-01"}));
    // The sheet's one row went to the column names, which leaves no rows.
    EXPECT_TRUE(table.rows.empty());
}

// The contents are the same in all three files, so the expected table is that of the deflated
// workbook.
TEST_F(XlsxImport, CompressedMembersReadAlike) {
    // bzip2 through libzip; Zstandard for the sheet alone and for every member, decoded here.
    for (const std::string& file : {path("bzip2.xlsx"), zstd_workbook(false, false), zstd_workbook(true, false)}) {
        const ParsedTable table = testing::import_table(file);
        EXPECT_EQ(table.columns, xlsxwriter_columns) << file;
        EXPECT_EQ(table.rows, xlsxwriter_rows) << file;
    }
}

TEST_F(XlsxImport, LargeZstandardMemberStreamsInManyChunks) {
    const ParsedTable table = testing::import_table(zstd_workbook(false, false, "large"));
    // The first row becomes the column names even when it holds numbers; minus 0 in the last
    // column is written as plain 0.
    EXPECT_EQ(table.columns, (Texts{"0", "0", "row 0", "0"}));
    // 40000 rows were written and the first is used for the names. This stops the test before the
    // lookups below if rows are missing.
    ASSERT_EQ(table.rows.size(), 39999u);
    // Index 19999 is the row written for r = 20000, one further because of the names, and its half
    // is 10000. A row from the middle and the last one show that nothing is lost or shifted
    // between chunks.
    EXPECT_EQ(table.rows[19999], (Texts{"20000", "10000", "row 20000", "-20000"}));
    EXPECT_EQ(table.rows.back(), (Texts{"39999", "19999.5", "row 39999", "-39999"}));
    // The deflated original must agree in every row, not just in the two looked at above.
    EXPECT_EQ(testing::import_table(path("large.xlsx")).rows, table.rows);
}

TEST_F(XlsxImport, ZstandardMemberWithWrongCrcIsAZipError) {
    // The compressed data itself is intact and decodes; only the recorded checksum is inverted.
    // The error must therefore come from comparing checksums and name the member.
    EXPECT_EQ(testing::import_error(zstd_workbook(false, true)), "Zip(\"xl/worksheets/sheet1.xml: CRC error\")");
}

TEST_F(XlsxImport, DamagedContainersAndPartsAreLoadErrors) {
    // Prefixes are compared where the rest of the message is left open, such as the detail of what
    // went wrong inside a member.
    struct Case {
        const char* file;
        std::string expected_prefix;
    };
    // The damage moves inward case by case. half.xlsx lost the end of the file, where a Zip
    // archive keeps its directory; garbled.xlsx has a good directory but altered bytes in the
    // sheet's deflate stream; truncated_xml.xlsx is a sound archive whose sheet stops halfway, so
    // the error is of the Xml kind; no_workbook.xlsx lacks a part that is needed.
    const Case cases[] = {
        {"half.xlsx", "Zip(\"invalid Zip archive: "},
        {"garbled.xlsx", "Zip(\"xl/worksheets/sheet1.xml: "},
        {"truncated_xml.xlsx", "Xml(\"xl/worksheets/sheet1.xml: "},
        {"no_workbook.xlsx", "Zip(\"specified file not found in archive: xl/workbook.xml\")"},
    };
    for (const auto& c : cases) {
        const std::string error = testing::import_error(path(c.file));
        // substr cuts the error to the length of the prefix; a shorter or empty error simply
        // compares unequal. The full text is printed on failure.
        EXPECT_EQ(error.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.file << ": " << error;
    }
    // Kept out of the list because the whole message is compared and it has no Zip or Xml around
    // it.
    EXPECT_EQ(testing::import_error(path("no_sheets.xlsx")), "Invalid sheet index");
}

TEST_F(XlsxImport, AnAreaTooLargeToShowIsRefused) {
    // The cell in the corner holds only a number format, yet it stretches the area from A1 over
    // 1048576 times 16384, some 17 thousand million cells. That is far above 33554432, or 2 to the
    // power of 25, and even a sheet with a single text is refused.
    EXPECT_EQ(testing::import_error(path("far_corner.xlsx")),
              "the table spans 1048576 rows and 16384 columns, more than the 33554432 cells that can be shown");
}

TEST_F(XlsxImport, DecompressionInAllIsCapped) {
    // The cap on the whole workbook, shown with a small limit on a real workbook.
    try {
        // Called directly because import_tabular_file takes no limits. The second limit, 4096, is
        // the one named in the message; the first is a roomy 1 MiB, so that it isn't the one
        // reached.
        load_xlsx(path("xlsxwriter.xlsx"), "en", "UTC", 1, ZipLimits{1 << 20, 4096});
        // Without this line a load that succeeded would leave the test passing.
        FAIL() << "no error";
    } catch (const LoadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Zip(\"the workbook decompresses to more than the limit of 4096 bytes in all\")");
    }
}

// A plain test without the fixture, so it runs even where Python or its modules are missing.
TEST(XlsxImportErrors, MissingWorkbookIsAnIoError) {
    testing::TempDir dir;
    EXPECT_EQ(testing::import_error(dir.file("absent.xlsx")), "IO(\"No such file or directory (os error 2)\")");
}

TEST(XlsxImportErrors, ZipBombMemberIsRefusedPastTheLimit) {
    // zipfile belongs to Python's standard library, so this mainly asks whether Python itself can
    // be run.
    if (!testing::python_has({"zipfile"})) GTEST_SKIP();
    testing::TempDir dir;
    // 600 MiB of blanks inside the sheet's root element deflate to well under a megabyte.
    ASSERT_EQ(testing::run_python(dir, R"PY(
import zipfile
parts = {
    '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
}
with zipfile.ZipFile('bomb.xlsx', 'w', compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name, text in parts.items():
        z.writestr(name, text)
    with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:
        f.write(b'<worksheet><sheetData>')
        blank = b' ' * (1 << 20)
        for _ in range(600):
            f.write(blank)
        f.write(b'</sheetData></worksheet>')
)PY"),
              0);
    // The sheet unpacks to a little over 600 MiB, past the 512 MiB allowed for one member. The
    // blanks are valid between XML tags, so the refusal is about size and not about bad markup.
    EXPECT_EQ(testing::import_error(dir.file("bomb.xlsx")),
              "Zip(\"member xl/worksheets/sheet1.xml decompresses to more than the limit of 512 MiB\")");
}

}  // namespace
}  // namespace zarvo::tabular
