#pragma once

#include <string>
#include <vector>

#include "tabular/types.hpp"
#include "tabular/workbook.hpp"

namespace zarvo::tabular {

/// The body of "parse_table": a ".csv" or ".tsv" file (ASCII case ignored) typed into a new "en",
/// "UTC" workbook field by field, any other file loaded as an xlsx workbook; then the first
/// sheet's populated area as display texts. Throws `TableError` with the plain error text.
ParsedTable import_tabular_file(const std::string& path);

/// The first sheet's populated area: its top row as `columns`, the rows below as `rows`.
ParsedTable table_from_first_sheet(const Workbook& book);

/// Display texts of (sheet 0, row, first_column..last_column); an empty text where no cell is stored.
std::vector<std::string> row_display_values(const Workbook& book, uint32_t row, uint32_t first_column,
                                            uint32_t last_column);

/// `row_display_values` for every row from first_row to last_row; none when first_row > last_row.
std::vector<std::vector<std::string>> collect_data_rows(const Workbook& book, uint32_t first_row, uint32_t last_row,
                                                        uint32_t first_column, uint32_t last_column);

/// A delimited-text file typed field by field into a new "en", "UTC" workbook and read off its
/// populated area. Fields are rendered as they are typed, so no cell is kept: the area is that of
/// the non-empty fields, which are exactly the cells typing them would store.
ParsedTable table_from_delimited_text(const std::string& path, char delimiter);

}  // namespace zarvo::tabular
