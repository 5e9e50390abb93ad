#pragma once

#include <cstdint>

#include "tabular/sheet_part.hpp"
#include "tabular/text_table.hpp"

namespace zarvo::tabular {

/// Throws `TableError` when an area of that many rows and columns is more than can be shown: a
/// single formatting-only cell at the far corner of a sheet spans seventeen billion cells.
void check_table_area(uint64_t rows, uint64_t columns);

/// Throws `TableError` when the area `table` spans is more than can be shown.
void check_table_area(const TextTable& table);

/// Renders a worksheet's cells into display texts as they are read, so that no cell is kept. It
/// takes rows and cells only in order, each once: a sheet stored otherwise, or one whose area
/// grows past what can be shown, throws `SheetTable::NeedsStoredSheet` and is read through a
/// `SheetStore` instead.
class SheetTable : public SheetSink {
 public:
  struct NeedsStoredSheet {};

  void row(uint32_t number) override;
  void cell(const Workbook& book, const CellRead& cell) override;

  /// The texts of every row and cell read.
  TextTable finish();

 private:
  void check_growth() const;

  TextTable table_;
};

}  // namespace zarvo::tabular
