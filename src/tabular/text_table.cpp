#include "tabular/text_table.hpp"

namespace zarvo::tabular {
namespace {

// Lengths below this take the one byte reserved for them.
constexpr size_t short_length = 0x80;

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
    if (length < short_length) {
        text_[open_cell_] = static_cast<char>(length);
    } else {
        // Long texts are rare: moving one to make room for its full length costs less than more
        // bytes for every cell.
        char bytes[10];
        size_t count = 0;
        for (size_t rest = length; rest; rest >>= 7) ++count;
        for (size_t i = 0; i < count; ++i) {
            const auto group = static_cast<char>((length >> (7 * (count - 1 - i))) & 0x7F);
            bytes[i] = static_cast<char>(i + 1 < count ? group | 0x80 : group);
        }
        text_[open_cell_] = bytes[0];
        text_.insert(open_cell_ + 1, bytes + 1, count - 1);
    }
    open_cell_ = SIZE_MAX;
}

std::string_view CellCursor::next() {
    size_t length = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*at_++);
        length = length << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    const std::string_view text(at_, length);
    at_ += length;
    return text;
}

}  // namespace zarvo::tabular
