#include "tabular/table_import.hpp"

#include <algorithm>

#include "tabular/csv_reader.hpp"
#include "tabular/xlsx_reader.hpp"

namespace zarvo::tabular {
namespace {

constexpr const char* kLocale = "en";
constexpr const char* kTimeZone = "UTC";

bool ends_with_lowercase(const std::string& path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = path[path.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

// Fills one row's texts by walking the stored row once instead of looking up every column.
void fill_row(const Workbook& book, const Row* row, uint32_t first_column, uint32_t last_column,
              std::vector<std::string>& out) {
  out.assign(static_cast<size_t>(last_column - first_column) + 1, std::string());
  if (!row) return;
  auto it = std::lower_bound(row->cells.begin(), row->cells.end(), first_column,
                             [](const Cell& c, uint32_t n) { return c.column < n; });
  for (; it != row->cells.end() && it->column <= last_column; ++it)
    book.append_display_text(*it, out[it->column - first_column]);
}

const Row* find_row(const Sheet& sheet, uint32_t number) {
  auto it = std::lower_bound(sheet.rows.begin(), sheet.rows.end(), number,
                             [](const Row& r, uint32_t n) { return r.number < n; });
  return it != sheet.rows.end() && it->number == number ? &*it : nullptr;
}

}  // namespace

std::vector<std::string> row_display_values(const Workbook& book, uint32_t row, uint32_t first_column,
                                            uint32_t last_column) {
  if (book.sheets().empty()) throw TableError("Invalid sheet index");
  std::vector<std::string> out;
  fill_row(book, find_row(book.sheets()[0], row), first_column, last_column, out);
  return out;
}

std::vector<std::vector<std::string>> collect_data_rows(const Workbook& book, uint32_t first_row, uint32_t last_row,
                                                        uint32_t first_column, uint32_t last_column) {
  std::vector<std::vector<std::string>> rows;
  if (first_row > last_row) return rows;
  if (book.sheets().empty()) throw TableError("Invalid sheet index");
  const Sheet& sheet = book.sheets()[0];
  rows.resize(static_cast<size_t>(last_row - first_row) + 1);
  // Stored rows come in order, so one pass pairs each answer row with its stored row.
  auto stored = std::lower_bound(sheet.rows.begin(), sheet.rows.end(), first_row,
                                 [](const Row& r, uint32_t n) { return r.number < n; });
  for (uint32_t number = first_row;; ++number) {
    while (stored != sheet.rows.end() && stored->number < number) ++stored;
    const Row* row = stored != sheet.rows.end() && stored->number == number ? &*stored : nullptr;
    fill_row(book, row, first_column, last_column, rows[number - first_row]);
    if (number == last_row) break;
  }
  return rows;
}

ParsedTable table_from_first_sheet(const Workbook& book) {
  if (book.sheets().empty()) throw TableError("Invalid sheet index");
  const PopulatedArea area = book.populated_area(0);
  ParsedTable table;
  table.columns = row_display_values(book, area.first_row, area.first_column, area.last_column);
  if (area.first_row < area.last_row)
    table.rows = collect_data_rows(book, area.first_row + 1, area.last_row, area.first_column, area.last_column);
  return table;
}

Workbook workbook_from_delimited_text(const std::string& path, char delimiter) {
  Workbook book = Workbook::create_empty(kLocale, kTimeZone);
  CsvReader reader(path, delimiter);
  std::vector<std::string_view> fields;
  uint32_t row = 0;
  while (reader.next_record(fields)) {
    ++row;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].empty()) continue;
      book.enter_input(0, row, static_cast<uint32_t>(i + 1), fields[i]);
    }
  }
  return book;
}

ParsedTable import_tabular_file(const std::string& path) {
  if (ends_with_lowercase(path, ".csv")) return table_from_first_sheet(workbook_from_delimited_text(path, ','));
  if (ends_with_lowercase(path, ".tsv")) return table_from_first_sheet(workbook_from_delimited_text(path, '\t'));
  return table_from_first_sheet(load_xlsx(path, kLocale, kTimeZone));
}

}  // namespace zarvo::tabular
