#include "tabular/table_import.hpp"

#include <algorithm>

#include "tabular/csv_reader.hpp"
#include "tabular/sheet_table.hpp"
#include "tabular/typed_input.hpp"
#include "tabular/types.hpp"
#include "tabular/xlsx_reader.hpp"

namespace zarvo::tabular {
namespace {

constexpr const char* locale = "en";
constexpr const char* time_zone = "UTC";

bool ends_with_lowercase(const std::string& path, std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = path[path.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != suffix[i]) return false;
    }
    return true;
}

// With `drain` (the first sheet of `book` itself), each stored row's cells are freed once
// rendered, so that an import holds the whole workbook and the whole table at once only briefly.
TextTable build_table(const Workbook& book, Sheet* drain) {
    if (book.sheets().empty()) throw TableError("Invalid sheet index");
    // Refused with the whole area's size before any text is made.
    const PopulatedArea area = book.populated_area(0);
    check_table_area(uint64_t{area.last_row} - area.first_row + 1, uint64_t{area.last_column} - area.first_column + 1);
    const Sheet& sheet = book.sheets()[0];
    TextTable table;
    table.reserve(sheet.rows.size(), 0);
    for (size_t i = 0; i < sheet.rows.size(); ++i) {
        const Row& row = sheet.rows[i];
        table.begin_row(row.number);
        for (const Cell& cell : row.cells) book.append_display_text(cell, table.begin_cell(cell.column));
        check_answer_size(table.text_bytes());
        if (drain) std::vector<Cell>().swap(drain->rows[i].cells);
    }
    table.finish();
    return table;
}

}  // namespace

TextTable table_from_first_sheet(const Workbook& book) { return build_table(book, nullptr); }

TextTable table_from_delimited_text(const std::string& path, char delimiter) {
    Workbook book = Workbook::create_empty(locale, time_zone);
    CsvReader reader(path, delimiter);
    TextTable table;
    // Texts run about as long as the fields they come from, and are kept with the quotes and
    // commas the answer carries, which is then written over them: room for that, claimed only as
    // it is used.
    // No table past the limits holds more rows than cells or more text than its answer. The rows'
    // room is claimed at its bound: pages never written to cost nothing, and a file is read once.
    table.reserve(std::min<uint64_t>(reader.record_bound(), max_table_cells),
                  std::min<uint64_t>(reader.size() + reader.size() / 2, max_answer_bytes) + 65536);
    // Records are rows from 1 and fields columns from 1; only non-empty fields are cells, so a
    // record of empty fields starts no row and the area is that of the cells typing would store.
    uint64_t number = 0;
    while (reader.next_record()) {
        if (++number > UINT32_MAX) check_table_area(number, 1);
        bool started = false;
        uint64_t column = 0;
        for (std::string_view field; reader.next_field(field);) {
            ++column;
            if (field.empty()) continue;
            // A field past the widest table, or one whose text alone is more than an answer (or that
            // is a number of hundreds of millions of digits), is refused before it is typed.
            if (column > max_table_cells) check_table_area(1, column);
            if (field.size() > max_answer_bytes) check_answer_size(field.size());
            // Checked as the table grows, so that a table past the limits is refused before it is
            // whole: the area when a row or a column joins it, the texts with every cell.
            const bool grows =
                !started || !table.has_cells() || column < table.first_column() || column > table.last_column();
            if (!started) table.begin_row(static_cast<uint32_t>(number));
            started = true;
            // Most fields of most files are numbers shown as written (or less their fraction's
            // ending zeros): digits, a point and a minus, copied whole.
            if (const auto shown = shown_as_typed(field))
                table.add_plain_cell(static_cast<uint32_t>(column), *shown);
            else
                book.append_typed_display_text(field, table.begin_cell(static_cast<uint32_t>(column)));
            if (grows)
                check_table_limits(table);
            else if (table.text_bytes() > max_answer_bytes)
                check_answer_size(table.text_bytes());
        }
    }
    table.finish();
    check_table_limits(table);
    return table;
}

TextTable import_tabular_file(const std::string& path) {
    // The workbook lives only for this call: its rows are released while the table is built.
    if (ends_with_lowercase(path, ".csv")) return table_from_delimited_text(path, ',');
    if (ends_with_lowercase(path, ".tsv")) return table_from_delimited_text(path, '\t');
    try {
        // The first sheet is rendered as it is read, so its cells are never kept.
        SheetTable first_sheet;
        const Workbook book = load_xlsx(path, locale, time_zone, 1, {}, &first_sheet);
        if (book.sheets().empty()) throw TableError("Invalid sheet index");
        return first_sheet.finish();
    } catch (const SheetTable::NeedsStoredSheet&) {
        // Rows or cells out of order or written twice, or an area too large: read it again and keep it.
    }
    Workbook book = load_xlsx(path, locale, time_zone);
    return build_table(book, book.sheets().empty() ? nullptr : &book.sheets()[0]);
}

}  // namespace zarvo::tabular
