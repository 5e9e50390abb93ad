#pragma once

#include <string>

#include "tabular/text_table.hpp"
#include "tabular/workbook.hpp"

namespace zarvo::tabular {

/// The body of "parse_table": a ".csv" or ".tsv" file (ASCII case ignored) typed into a new "en",
/// "UTC" workbook field by field, any other file loaded as an xlsx workbook; then the first
/// sheet's populated area as display texts (`answer_json` writes the answer). Throws `TableError`
/// with the plain error text.
TextTable import_tabular_file(const std::string& path);

/// The texts of the first sheet's stored rows and cells; throws `TableError` when its populated
/// area is more than can be shown.
TextTable table_from_first_sheet(const Workbook& book);

/// A delimited-text file typed field by field into a new "en", "UTC" workbook and read off its
/// populated area. Fields are rendered as they are typed, so no cell is kept: the area is that of
/// the non-empty fields, which are exactly the cells typing them would store.
TextTable table_from_delimited_text(const std::string& path, char delimiter);

}  // namespace zarvo::tabular
