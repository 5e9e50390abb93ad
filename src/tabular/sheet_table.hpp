#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tabular/sheet_part.hpp"
#include "tabular/types.hpp"

namespace zarvo::tabular {

/// Throws `TableError` when an area of that many rows and columns is more than can be shown: a
/// single formatting-only cell at the far corner of a sheet spans seventeen billion cells.
void check_table_area(uint64_t rows, uint64_t columns);

/// Renders a worksheet's cells into display texts as they are read, so that no cell is kept, and
/// cuts the rows to the populated area at the end. It takes rows and cells only in order, each
/// once: a sheet stored otherwise, or one whose area grows past what can be shown, throws
/// `SheetTable::NeedsStoredSheet` and is read through a `SheetStore` instead.
class SheetTable : public SheetSink {
 public:
  struct NeedsStoredSheet {};

  void row(uint32_t number) override;
  void cell(const Workbook& book, const CellRead& cell) override;

  /// The populated area's top row as `columns`, the rows below it as `rows`.
  ParsedTable finish();

 private:
  struct StoredRow {
    uint32_t number = 0;
    uint32_t first_column = 0;  // the column of texts[0] of the row; 0 while it has no cell
  };
  void check_growth() const;

  std::vector<std::vector<std::string>> texts_;  // one per stored row
  std::vector<StoredRow> stored_;
  uint32_t first_column_ = UINT32_MAX, last_column_ = 0;
};

}  // namespace zarvo::tabular
