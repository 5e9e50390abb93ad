#include "tabular/table_json.hpp"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "tabular/table_limits.hpp"

namespace zarvo::tabular {
namespace {

using RowStart = TextTable::RowStart;

constexpr std::string_view json_head = "{\"columns\":", json_rows = ",\"rows\":[", json_end = "]}";

// Writes backwards: each piece ends where the one after it begins.
class BackWriter {
public:
    BackWriter(char* base, size_t end) : base_(base), at_(end) {}
    void put(std::string_view text) {
        at_ -= text.size();
        std::memcpy(base_ + at_, text.data(), text.size());
    }
    void repeat(std::string_view text, uint64_t count) {
        for (; count > 0; --count) put(text);
    }
    // Bytes of this same buffer, which may overlap where they go.
    void move(size_t from, size_t size) {
        at_ -= size;
        std::memmove(base_ + at_, base_ + from, size);
    }
    size_t at() const { return at_; }

private:
    char* base_;
    size_t at_;
};

}  // namespace

std::string answer_json(TextTable&& table) {
    table.finish();
    std::string buffer = table.take_cells();
    const size_t cells_size = buffer.size();
    const auto& rows = table.rows();
    const uint32_t first_row = table.first_row(), last_row = table.last_row();
    const uint32_t first_column = table.first_column(), last_column = table.last_column();
    const uint64_t width = uint64_t{last_column} - first_column + 1;
    // The cells of a stored row are in the buffer as the answer carries them; the answer adds the
    // empty texts padding each row to the area's width, the brackets and the separators.
    auto stored_end = [&](size_t index) { return index + 1 < rows.size() ? rows[index + 1].offset : cells_size; };
    auto has_cells = [](const RowStart* row) { return row && row->first_column != 0; };

    uint64_t size = json_head.size() + json_end.size() + (first_row == last_row ? json_rows.size() : 0);
    size_t stored = 0;
    for (uint64_t number = first_row; number <= last_row; ++number) {
        if (number == uint64_t{first_row} + 1)
            size += json_rows.size();
        else if (number > first_row)
            size += 1;
        size += 2;
        const RowStart* row = stored < rows.size() && rows[stored].number == number ? &rows[stored] : nullptr;
        if (has_cells(row)) {
            size += stored_end(stored) - row->offset;
            size += 3 * (uint64_t{row->first_column} - first_column + last_column - row->last_column);
        } else {
            size += 3 * width - 1;
        }
        if (row) ++stored;
    }
    check_answer_size(size);

    // Written from the back over the cells: every row lands at or after where its cells are, since
    // the answer holds all that precedes them and more, so no cell is overwritten before it moves.
    if (size > buffer.size()) buffer.resize(size);
    BackWriter out(buffer.data(), size);
    out.put(json_end);
    if (first_row == last_row) out.put(json_rows);
    stored = rows.size();
    for (uint64_t number = uint64_t{last_row} + 1; number-- > first_row;) {
        while (stored > 0 && rows[stored - 1].number > number) --stored;
        const RowStart* row = stored > 0 && rows[stored - 1].number == number ? &rows[stored - 1] : nullptr;
        out.put("]");
        if (has_cells(row)) {
            out.repeat(",\"\"", last_column - row->last_column);
            out.move(row->offset, stored_end(stored - 1) - row->offset);
            out.repeat("\"\",", row->first_column - first_column);
        } else {
            out.repeat(",\"\"", width - 1);
            out.put("\"\"");
        }
        out.put("[");
        if (number == uint64_t{first_row} + 1)
            out.put(json_rows);
        else if (number > first_row)
            out.put(",");
    }
    out.put(json_head);
    if (out.at() != 0) throw std::logic_error("the table's answer was measured wrong");
    buffer.resize(size);
    return buffer;
}

}  // namespace zarvo::tabular
