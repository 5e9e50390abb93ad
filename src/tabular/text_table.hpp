#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::tabular {

/// A table of display texts held as the answer will carry them: every cell's text as a JSON
/// string in one growing buffer, the cells of a row separated by commas, and the rows by index
/// into it; no cell has an allocation of its own, and the answer only adds what lies between
/// rows. Rows are started in increasing order and cells of a row left to right, each at any
/// column past the one before (the columns between hold empty texts); the area is what the
/// started rows and cells span.
class TextTable {
public:
    /// One started row: where its cells begin in the buffer, its number, and the columns of its
    /// first and last cells (both 0 while it has none).
    struct RowStart {
        uint32_t offset = 0;  // a row starts only while the texts before it fit in an answer
        uint32_t number = 0;
        uint32_t first_column = 0;
        uint32_t last_column = 0;
    };

    /// Room for that many rows and bytes of text, so that neither buffer regrows on the way.
    void reserve(size_t rows, size_t text_bytes);

    /// Whether a row of that number may start: it lies below every row started before.
    bool can_begin_row(uint32_t number) const { return rows_.empty() || number > rows_.back().number; }
    void begin_row(uint32_t number);

    /// Whether a cell at that column may start in the current row: right of the row's cells so far.
    bool can_begin_cell(uint32_t column) const { return !row_has_cells_ || column >= next_column_; }
    /// Starts a cell of the current row and answers the buffer its text is to be appended to, as
    /// it is (it is quoted and escaped when the cell ends).
    std::string& begin_cell(uint32_t column);
    /// Adds a cell of the current row whose whole text is at hand and known to need no escapes
    /// (`is_plain_json_text`, as the digits of a number are): `begin_cell` with `text` appended.
    void add_plain_cell(uint32_t column, std::string_view text);

    /// Ends the last cell; call once every row and cell is in. Throws `TableError` when escaping
    /// the last cell's text takes the texts past what can be answered.
    void finish();

    /// Whether any cell was started: without one the area is a single empty cell.
    bool has_cells() const { return first_column_ <= last_column_; }
    uint32_t first_row() const { return has_cells() ? rows_.front().number : 1; }
    uint32_t last_row() const { return has_cells() ? rows_.back().number : 1; }
    uint32_t first_column() const { return has_cells() ? first_column_ : 1; }
    uint32_t last_column() const { return has_cells() ? last_column_ : 1; }

    /// The bytes the cells take so far, every one of which the answer carries.
    uint64_t text_bytes() const { return text_.size(); }

    const std::vector<RowStart>& rows() const { return rows_; }
    /// Takes the buffer of every row's cells, one row after another, leaving the rows: each row's
    /// cells as JSON strings separated by commas, the columns skipped within it as "". The buffer
    /// keeps any room reserved beyond them.
    std::string take_cells() { return std::move(text_); }

private:
    // Ends the open cell and starts the next in the buffer: the separator, the columns skipped.
    void start_cell(uint32_t column);
    // Counts a cell at that column in the row and the area.
    void note_cell(RowStart& row, uint32_t column);
    void close_cell();

    std::string text_;
    std::vector<RowStart> rows_;
    size_t open_cell_ = SIZE_MAX;  // where the text of the cell being written begins
    bool row_has_cells_ = false;
    uint32_t next_column_ = 0;
    uint32_t first_column_ = UINT32_MAX, last_column_ = 0;
};

/// Whether `text` goes into a JSON string as it is: printable ASCII but the quote and the backslash.
bool is_plain_json_text(std::string_view text);

}  // namespace zarvo::tabular
