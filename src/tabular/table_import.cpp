#include "tabular/table_import.hpp"

#include <algorithm>

#include "tabular/csv_reader.hpp"
#include "tabular/sheet_table.hpp"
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

// With `drain` (the first sheet of `book` itself), each stored row's cells are freed once
// rendered, so that an import holds the whole workbook and the whole table at once only briefly.
std::vector<std::vector<std::string>> collect_rows(const Workbook& book, uint32_t first_row, uint32_t last_row,
                                                   uint32_t first_column, uint32_t last_column, Sheet* drain) {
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
    if (row && drain) std::vector<Cell>().swap(drain->rows[static_cast<size_t>(stored - sheet.rows.begin())].cells);
    if (number == last_row) break;
  }
  return rows;
}

ParsedTable build_table(const Workbook& book, Sheet* drain) {
  if (book.sheets().empty()) throw TableError("Invalid sheet index");
  const PopulatedArea area = book.populated_area(0);
  check_table_area(uint64_t{area.last_row} - area.first_row + 1, uint64_t{area.last_column} - area.first_column + 1);
  ParsedTable table;
  table.columns = row_display_values(book, area.first_row, area.first_column, area.last_column);
  if (area.first_row < area.last_row)
    table.rows = collect_rows(book, area.first_row + 1, area.last_row, area.first_column, area.last_column, drain);
  return table;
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
  return collect_rows(book, first_row, last_row, first_column, last_column, nullptr);
}

ParsedTable table_from_first_sheet(const Workbook& book) { return build_table(book, nullptr); }

ParsedTable table_from_delimited_text(const std::string& path, char delimiter) {
  Workbook book = Workbook::create_empty(kLocale, kTimeZone);
  CsvReader reader(path, delimiter);
  std::vector<std::string_view> fields;
  ParsedTable table;
  // Every record goes straight into the answer's row list, heading included, and the list is cut
  // to the populated area at the end: no second list of records, and a record without a stored
  // field costs no allocation. One reservation also keeps the list from regrowing.
  auto& records = table.rows;
  records.reserve(reader.estimated_records());
  size_t first_row = SIZE_MAX, last_row = 0, first_column = SIZE_MAX, last_column = 0;
  while (reader.next_record(fields)) {
    auto& texts = records.emplace_back();
    bool stored = false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].empty()) continue;
      if (!stored) texts.resize(fields.size());
      stored = true;
      book.append_typed_display_text(fields[i], texts[i]);
      first_column = std::min(first_column, i);
      last_column = std::max(last_column, i);
    }
    if (stored) {
      first_row = std::min(first_row, records.size() - 1);
      last_row = records.size() - 1;
    }
  }
  if (first_row == SIZE_MAX) {
    std::vector<std::vector<std::string>>().swap(records);
    table.columns.assign(1, std::string());
    return table;
  }
  check_table_area(last_row - first_row + 1, last_column - first_column + 1);
  // Every row spans the area's columns: shorter records end in empty texts.
  for (size_t r = first_row; r <= last_row; ++r) {
    auto& texts = records[r];
    texts.resize(last_column + 1);
    if (first_column > 0) texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(first_column));
  }
  table.columns = std::move(records[first_row]);
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(last_row) + 1, records.end());
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(first_row) + 1);
  return table;
}

ParsedTable import_tabular_file(const std::string& path) {
  // The workbook lives only for this call: its rows are released while the table is built.
  if (ends_with_lowercase(path, ".csv")) return table_from_delimited_text(path, ',');
  if (ends_with_lowercase(path, ".tsv")) return table_from_delimited_text(path, '\t');
  try {
    // The first sheet is rendered as it is read, so its cells are never kept.
    SheetTable first_sheet;
    const Workbook book = load_xlsx(path, kLocale, kTimeZone, 1, {}, &first_sheet);
    if (book.sheets().empty()) throw TableError("Invalid sheet index");
    return first_sheet.finish();
  } catch (const SheetTable::NeedsStoredSheet&) {
    // Rows or cells out of order or written twice, or an area too large: read it again and keep it.
  }
  Workbook book = load_xlsx(path, kLocale, kTimeZone);
  return build_table(book, book.sheets().empty() ? nullptr : &book.sheets()[0]);
}

}  // namespace zarvo::tabular
