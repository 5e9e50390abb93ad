#include "tabular/sheet_table.hpp"

#include "tabular/types.hpp"

namespace zarvo::tabular {
namespace {

uint64_t area_rows(const TextTable& table) { return uint64_t{table.last_row()} - table.first_row() + 1; }
uint64_t area_columns(const TextTable& table) { return uint64_t{table.last_column()} - table.first_column() + 1; }

}  // namespace

void check_table_limits(const TextTable& table) {
    check_table_area(area_rows(table), area_columns(table));
    // Every text is answered whole with its quotes and separator, which take no fewer bytes than
    // the length the table keeps before it.
    check_answer_size(table.text_bytes());
}

void SheetTable::check_growth() const {
    // Texts are made as cells arrive, so an area past the limit is left to the stored reading,
    // which refuses it with the whole area's size before making any.
    if (table_.has_cells() && area_rows(table_) * area_columns(table_) > max_table_cells) throw NeedsStoredSheet{};
}

void SheetTable::row(uint32_t number) {
    if (!table_.can_begin_row(number)) throw NeedsStoredSheet{};
    table_.begin_row(number);
    check_growth();
}

void SheetTable::cell(const Workbook& book, const CellRead& cell) {
    if (!table_.can_begin_cell(cell.column)) throw NeedsStoredSheet{};
    const bool widens =
        !table_.has_cells() || cell.column < table_.first_column() || cell.column > table_.last_column();
    std::string& text = table_.begin_cell(cell.column);
    if (widens) check_growth();
    book.append_value_display_text(cell.style, cell.kind, cell.number, cell.text, text);
    check_answer_size(table_.text_bytes());
}

TextTable SheetTable::finish() {
    table_.finish();
    check_table_limits(table_);
    return std::move(table_);
}

}  // namespace zarvo::tabular
