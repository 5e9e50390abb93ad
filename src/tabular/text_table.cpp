#include "tabular/text_table.hpp"

#include <algorithm>
#include <array>

#include "tabular/table_limits.hpp"
#include "wire/writer.hpp"

namespace zarvo::tabular {
namespace {

constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Calls `visit` with `text` in pieces of about 64 KiB, each escaped as it would be within the
// whole: pieces end before an ASCII byte, so none splits a character. A text that is mostly
// escapes is then measured and written without its whole escaped form held anywhere else.
template <class Visit>
void for_each_piece(std::string_view text, Visit visit) {
    constexpr size_t piece_size = size_t{1} << 16;
    while (!text.empty()) {
        size_t cut = std::min(text.size(), piece_size);
        while (cut < text.size() && static_cast<unsigned char>(text[cut]) >= 0x80) ++cut;
        visit(text.substr(0, cut));
        text.remove_prefix(cut);
    }
}

}  // namespace

bool is_plain_json_text(std::string_view text) {
    bool plain = true;
    for (const char c : text) plain &= plain_bytes[static_cast<unsigned char>(c)];
    return plain;
}

void TextTable::reserve(size_t rows, size_t text_bytes) {
    rows_.reserve(rows);
    text_.reserve(text_bytes);
}

void TextTable::begin_row(uint32_t number) {
    close_cell();
    rows_.push_back(RowStart{text_.size(), number, 0, 0});
    row_has_cells_ = false;
}

std::string& TextTable::begin_cell(uint32_t column) {
    close_cell();
    RowStart& row = rows_.back();
    if (!row_has_cells_) {
        row.first_column = column;
        row_has_cells_ = true;
    } else {
        // Columns skipped within the row hold empty texts.
        text_.push_back(',');
        for (uint32_t skipped = next_column_; skipped < column; ++skipped) text_.append("\"\",", 3);
    }
    row.last_column = column;
    next_column_ = column + 1;
    if (column < first_column_) first_column_ = column;
    if (column > last_column_) last_column_ = column;
    text_.push_back('"');
    open_cell_ = text_.size();
    return text_;
}

void TextTable::finish() { close_cell(); }

void TextTable::close_cell() {
    if (open_cell_ == SIZE_MAX) return;
    const size_t open = open_cell_;
    open_cell_ = SIZE_MAX;
    if (is_plain_json_text(std::string_view(text_).substr(open))) {
        text_.push_back('"');
        return;
    }
    // Escapes (and invalid UTF-8, replaced as the record writer replaces it) are rare: the text is
    // measured first, so that one whose escapes take it past the answer's limit is never written.
    const std::string raw = text_.substr(open);
    std::string piece;
    uint64_t escaped = 2;
    for_each_piece(raw, [&](std::string_view part) {
        piece.clear();
        wire::append_json_string(piece, part, true);
        escaped += piece.size() - 2;
    });
    check_answer_size(open - 1 + escaped);
    text_.resize(open);
    for_each_piece(raw, [&](std::string_view part) {
        piece.clear();
        wire::append_json_string(piece, part, true);
        text_.append(piece, 1, piece.size() - 2);
    });
    text_.push_back('"');
}

}  // namespace zarvo::tabular
