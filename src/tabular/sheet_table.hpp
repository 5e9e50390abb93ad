#pragma once

#include <cstdint>

#include "tabular/sheet_part.hpp"
#include "tabular/table_limits.hpp"
#include "tabular/text_table.hpp"

namespace zarvo::tabular {

/// Throws `TableError` when the area `table` spans is more than can be shown, or its texts alone
/// take more than can be answered.
void check_table_limits(const TextTable& table);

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
