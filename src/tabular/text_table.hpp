#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::tabular {

/// A table of display texts held compactly: every cell's text in one growing buffer, each behind
/// its length, and the rows by index into it; no cell has an allocation of its own. Rows are
/// started in increasing order and cells of a row left to right, each at any column past the one
/// before (the columns between hold empty texts); the area is what the started rows and cells
/// span.
class TextTable {
public:
    /// One started row: where its cells begin in the buffer, its number and its first cell's column.
    struct RowStart {
        uint64_t offset = 0;
        uint32_t number = 0;
        uint32_t first_column = 0;
    };

    /// Room for that many rows and bytes of text, so that neither buffer regrows on the way.
    void reserve(size_t rows, size_t text_bytes);

    /// Whether a row of that number may start: it lies below every row started before.
    bool can_begin_row(uint32_t number) const { return rows_.empty() || number > rows_.back().number; }
    void begin_row(uint32_t number);

    /// Whether a cell at that column may start in the current row: right of the row's cells so far.
    bool can_begin_cell(uint32_t column) const { return !row_has_cells_ || column >= next_column_; }
    /// Starts a cell of the current row and answers the buffer its text is to be appended to.
    std::string& begin_cell(uint32_t column);

    /// Ends the last cell; call once every row and cell is in.
    void finish();

    /// Whether any cell was started: without one the area is a single empty cell.
    bool has_cells() const { return first_column_ <= last_column_; }
    uint32_t first_row() const { return has_cells() ? rows_.front().number : 1; }
    uint32_t last_row() const { return has_cells() ? rows_.back().number : 1; }
    uint32_t first_column() const { return has_cells() ? first_column_ : 1; }
    uint32_t last_column() const { return has_cells() ? last_column_ : 1; }

    /// The bytes the texts take so far, each with its length.
    uint64_t text_bytes() const { return text_.size(); }

    const std::vector<RowStart>& rows() const { return rows_; }
    /// Takes the buffer of every row's cells, one after another, leaving the rows: each cell is its
    /// length (seven bits a byte, high groups first, the high bit set on every byte but the last)
    /// followed by its text. The buffer keeps any room reserved beyond them.
    std::string take_cells() { return std::move(text_); }

private:
    void close_cell();

    std::string text_;
    std::vector<RowStart> rows_;
    size_t open_cell_ = SIZE_MAX;  // where the length of the cell being written goes
    bool row_has_cells_ = false;
    uint32_t next_column_ = 0;
    uint32_t first_column_ = UINT32_MAX, last_column_ = 0;
};

/// A reader of one row's cells in the form `TextTable::take_cells` gives them.
class CellCursor {
public:
    CellCursor(const char* at, const char* end) : at_(at), end_(end) {}
    bool done() const { return at_ == end_; }
    /// Where the next cell, its length first, begins.
    const char* at() const { return at_; }
    std::string_view next();

private:
    const char* at_;
    const char* end_;
};

}  // namespace zarvo::tabular
