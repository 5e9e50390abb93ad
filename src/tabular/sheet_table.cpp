#include "tabular/sheet_table.hpp"

#include <algorithm>

namespace zarvo::tabular {
namespace {

constexpr uint64_t kMaxTableCells = uint64_t{1} << 25;

}  // namespace

void check_table_area(uint64_t rows, uint64_t columns) {
  if (rows * columns > kMaxTableCells) {
    throw TableError("the table spans " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                     " columns, more than the " + std::to_string(kMaxTableCells) + " cells that can be shown");
  }
}

void SheetTable::check_growth() const {
  // Texts are made as cells arrive, so an area past the limit is left to the stored reading,
  // which refuses it with the whole area's size before making any.
  if (first_column_ == UINT32_MAX) return;
  const uint64_t rows = uint64_t{stored_.back().number} - stored_.front().number + 1;
  if (rows * (uint64_t{last_column_} - first_column_ + 1) > kMaxTableCells) throw NeedsStoredSheet{};
}

void SheetTable::row(uint32_t number) {
  if (!stored_.empty() && stored_.back().number >= number) throw NeedsStoredSheet{};
  // Rows of one sheet tend to be alike: room for as many texts as the row before.
  const size_t expected = texts_.empty() ? 0 : texts_.back().size();
  stored_.push_back(StoredRow{number, 0});
  texts_.emplace_back().reserve(expected);
  check_growth();
}

void SheetTable::cell(const Workbook& book, const CellRead& cell) {
  auto& texts = texts_.back();
  auto& stored = stored_.back();
  if (texts.empty()) {
    stored.first_column = cell.column;
  } else if (cell.column < stored.first_column + texts.size()) {
    throw NeedsStoredSheet{};
  }
  if (cell.column < first_column_ || cell.column > last_column_) {
    first_column_ = std::min(first_column_, cell.column);
    last_column_ = std::max(last_column_, cell.column);
    check_growth();
  }
  // Columns skipped within the row hold empty texts.
  texts.resize(cell.column - stored.first_column);
  book.append_value_display_text(cell.style, cell.kind, cell.number, cell.text, texts.emplace_back());
}

ParsedTable SheetTable::finish() {
  ParsedTable table;
  if (first_column_ == UINT32_MAX) {
    // No cell at all: the area is the first cell alone, and it holds nothing.
    table.columns.assign(1, std::string());
    return table;
  }
  const uint32_t first_row = stored_.front().number, last_row = stored_.back().number;
  const size_t width = last_column_ - first_column_ + 1;
  check_table_area(uint64_t{last_row} - first_row + 1, width);
  // Every row spans the area's columns, with empty texts where no cell is stored.
  for (size_t i = 0; i < texts_.size(); ++i) {
    auto& texts = texts_[i];
    if (!texts.empty() && stored_[i].first_column > first_column_)
      texts.insert(texts.begin(), stored_[i].first_column - first_column_, std::string());
    texts.resize(width);
  }
  table.columns = std::move(texts_.front());
  if (texts_.size() == size_t{last_row} - first_row + 1) {
    // Every row of the area is stored: the texts are the rows as they are.
    texts_.erase(texts_.begin());
    table.rows = std::move(texts_);
    return table;
  }
  table.rows.reserve(last_row - first_row);
  size_t next = 1;
  for (uint64_t number = uint64_t{first_row} + 1; number <= last_row; ++number) {
    if (next < stored_.size() && stored_[next].number == number) table.rows.push_back(std::move(texts_[next++]));
    else table.rows.emplace_back(width);
  }
  return table;
}

}  // namespace zarvo::tabular
