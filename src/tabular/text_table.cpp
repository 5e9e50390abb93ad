#include "tabular/text_table.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "tabular/table_limits.hpp"
#include "wire/writer.hpp"

namespace zarvo::tabular {
namespace {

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

constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Asks for transparent huge pages over the whole ones within [data, data + size); the system may
// decline, and a region smaller than one is left as it is.
void prefer_large_pages(void* data, size_t size) {
    constexpr uintptr_t large_page = uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + large_page - 1) & ~(large_page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(large_page - 1);
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

bool is_plain_json_text(std::string_view text) {
    const char* p = text.data();
    const size_t size = text.size();
    if (size < 8) {
        bool plain = true;
        for (size_t i = 0; i < size; ++i) plain &= plain_bytes[static_cast<unsigned char>(p[i])];
        return plain;
    }
    // Eight bytes at a time, the last eight read whole even where they overlap the word before: a
    // byte at or past 0x80, below 0x20, a quote or a backslash is flagged in its high bit (never
    // falsely in a word without one), and the flags of every word gathered.
    constexpr uint64_t ones = 0x0101010101010101, highs = ones * 0x80;
    auto has_zero_byte = [](uint64_t w) { return (w - ones) & ~w & highs; };
    auto flags = [&](const char* at) {
        uint64_t w;
        std::memcpy(&w, at, 8);
        return (w & highs) | ((w - ones * 0x20) & ~w & highs) | has_zero_byte(w ^ (ones * '"')) |
               has_zero_byte(w ^ (ones * '\\'));
    };
    uint64_t flagged = flags(p + size - 8);
    for (size_t at = 0; at + 8 < size; at += 8) flagged |= flags(p + at);
    return flagged == 0;
}

void TextTable::reserve(size_t rows, size_t text_bytes) {
    rows_.reserve(rows);
    text_.reserve(text_bytes);
    // A table of many megabytes is written once, front to back, into fresh memory: in pages of 2
    // MiB it takes a fault for each of those instead of one for every 4 KiB, which costs about as
    // much as writing the cells themselves.
    prefer_large_pages(rows_.data(), rows_.capacity() * sizeof(RowStart));
    prefer_large_pages(text_.data(), text_.capacity());
}

void TextTable::begin_row(uint32_t number) {
    close_cell();
    // Every import checks its texts against the answer's limit as each cell ends.
    static_assert(max_answer_bytes < UINT32_MAX);
    check_answer_size(text_.size());
    rows_.push_back(RowStart{static_cast<uint32_t>(text_.size()), number, 0, 0});
    row_has_cells_ = false;
}

void TextTable::note_cell(RowStart& row, uint32_t column) {
    if (!row_has_cells_) {
        row.first_column = column;
        row_has_cells_ = true;
    }
    row.last_column = column;
    next_column_ = column + 1;
    if (column < first_column_) first_column_ = column;
    if (column > last_column_) last_column_ = column;
}

void TextTable::start_cell(uint32_t column) {
    close_cell();
    RowStart& row = rows_.back();
    if (row_has_cells_) {
        // Columns skipped within the row hold empty texts.
        text_.push_back(',');
        for (uint32_t skipped = next_column_; skipped < column; ++skipped) text_.append("\"\",", 3);
    }
    note_cell(row, column);
}

std::string& TextTable::begin_cell(uint32_t column) {
    start_cell(column);
    text_.push_back('"');
    open_cell_ = text_.size();
    return text_;
}

void TextTable::add_plain_cell(uint32_t column, std::string_view text) {
    // The usual cell, right after the one before and short, goes in with one append.
    char piece[32];
    if (open_cell_ != SIZE_MAX || text.size() > sizeof piece - 3 || (row_has_cells_ && column != next_column_)) {
        start_cell(column);
        text_.push_back('"');
        text_.append(text);
        text_.push_back('"');
        return;
    }
    size_t size = 0;
    if (row_has_cells_) piece[size++] = ',';
    piece[size++] = '"';
    std::memcpy(piece + size, text.data(), text.size());
    size += text.size();
    piece[size++] = '"';
    text_.append(piece, size);
    note_cell(rows_.back(), column);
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
