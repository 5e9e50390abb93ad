#include "tabular/text_table.hpp"

#include <cstring>

#include "tabular/types.hpp"

namespace zarvo::tabular {
namespace {

constexpr unsigned char kLongLength = 255;

}  // namespace

void TextTable::reserve(size_t rows, size_t text_bytes) {
  rows_.reserve(rows);
  text_.reserve(text_bytes);
}

void TextTable::begin_row(uint32_t number) {
  close_cell();
  rows_.push_back(RowStart{text_.size(), number, 0});
  row_has_cells_ = false;
}

std::string& TextTable::begin_cell(uint32_t column) {
  close_cell();
  if (!row_has_cells_) {
    rows_.back().first_column = column;
    row_has_cells_ = true;
  } else {
    // Columns skipped within the row hold empty texts: a zero length each.
    text_.append(column - next_column_, '\0');
  }
  next_column_ = column + 1;
  if (column < first_column_) first_column_ = column;
  if (column > last_column_) last_column_ = column;
  open_cell_ = text_.size();
  text_.push_back('\0');
  return text_;
}

void TextTable::finish() { close_cell(); }

void TextTable::close_cell() {
  if (open_cell_ == SIZE_MAX) return;
  const size_t length = text_.size() - open_cell_ - 1;
  if (length < kLongLength) {
    text_[open_cell_] = static_cast<char>(length);
  } else {
    // Long texts are rare: moving one to make room for its full length costs less than four
    // bytes more for every cell.
    if (length > UINT32_MAX) throw TableError("a cell's text is longer than 4 GiB");
    const auto full = static_cast<uint32_t>(length);
    char bytes[4];
    std::memcpy(bytes, &full, 4);
    text_[open_cell_] = static_cast<char>(kLongLength);
    text_.insert(open_cell_ + 1, bytes, 4);
  }
  open_cell_ = SIZE_MAX;
}

std::string_view CellCursor::next() {
  size_t length = static_cast<unsigned char>(*at_++);
  if (length == kLongLength) {
    uint32_t full;
    std::memcpy(&full, at_, 4);
    at_ += 4;
    length = full;
  }
  const std::string_view text(at_, length);
  at_ += length;
  return text;
}

}  // namespace zarvo::tabular
