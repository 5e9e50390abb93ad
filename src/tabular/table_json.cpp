#include "tabular/table_json.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "tabular/table_limits.hpp"
#include "wire/writer.hpp"

namespace zarvo::tabular {
namespace {

using RowStart = TextTable::RowStart;

// Bytes a JSON string holds as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

constexpr std::string_view json_head = "{\"columns\":", json_rows = ",\"rows\":[", json_end = "]}";

bool is_plain(std::string_view text) {
    bool plain = true;
    for (const char c : text) plain &= plain_bytes[static_cast<unsigned char>(c)];
    return plain;
}

// A text that needs escapes, as the record writer writes it (invalid UTF-8 replaced).
const std::string& escaped(std::string_view text, std::string& scratch) {
    scratch.clear();
    wire::append_json_string(scratch, text, true);
    return scratch;
}

// The bytes `escaped` would give for `text`, measured a piece at a time: a text that is mostly
// escapes would otherwise be written out whole just to be measured. Pieces end before an ASCII
// byte, so none splits a character and each is escaped as it would be within the whole.
uint64_t escaped_size(std::string_view text, std::string& scratch) {
    constexpr size_t piece_size = size_t{1} << 16;
    uint64_t size = 2;  // the quotes, which every piece adds again
    while (!text.empty()) {
        size_t cut = std::min(text.size(), piece_size);
        while (cut < text.size() && static_cast<unsigned char>(text[cut]) >= 0x80) ++cut;
        size += escaped(text.substr(0, cut), scratch).size() - 2;
        text.remove_prefix(cut);
    }
    return size;
}

// The rows of the area in order, each with its stored row (or null) and where that row's cells end.
template <class Visit>
void for_each_area_row(const TextTable& table, size_t cells_size, Visit visit) {
    const auto& rows = table.rows();
    auto stored = std::lower_bound(rows.begin(), rows.end(), table.first_row(),
                                   [](const RowStart& r, uint32_t n) { return r.number < n; });
    for (uint64_t number = table.first_row(); number <= table.last_row(); ++number) {
        const RowStart* row = nullptr;
        uint64_t end = 0;
        if (stored != rows.end() && stored->number == number) {
            row = &*stored++;
            end = stored != rows.end() ? stored->offset : cells_size;
        }
        visit(number, row, end);
    }
}

// Writes backwards: each piece ends where the one after it begins.
class BackWriter {
public:
    BackWriter(char* base, size_t end) : base_(base), at_(end) {}
    void put(std::string_view text) {
        at_ -= text.size();
        std::memmove(base_ + at_, text.data(), text.size());
    }
    // A cell read from `text`, which lies in this same buffer and may overlap where it goes: the
    // text is moved before the quotes are written.
    void cell(std::string_view text, std::string& scratch) {
        if (!is_plain(text)) return put(escaped(text, scratch));
        at_ -= text.size() + 2;
        std::memmove(base_ + at_ + 1, text.data(), text.size());
        base_[at_] = '"';
        base_[at_ + text.size() + 1] = '"';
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
    const uint32_t first_row = table.first_row(), last_row = table.last_row();
    const uint32_t first_column = table.first_column(), last_column = table.last_column();
    std::string scratch;

    // First pass: the answer's size, and how far it ever falls behind the cells it is made from.
    // Written from the back, every piece must land at or after the cells not yet read; a shortfall
    // (texts whose lengths took more bytes than their quotes) is made up by writing that much
    // further on and moving the answer back at the end.
    const char* base = buffer.data();
    uint64_t size = json_head.size();
    uint64_t shortfall = 0;
    auto behind = [&](const char* unread) {
        const auto read = static_cast<uint64_t>(unread - base);
        if (read > size) shortfall = std::max(shortfall, read - size);
    };
    for_each_area_row(table, cells_size, [&](uint64_t number, const RowStart* row, uint64_t end) {
        if (number == uint64_t{first_row} + 1)
            size += json_rows.size();
        else if (number > first_row)
            size += 1;
        size += 1;
        uint64_t column = first_column;
        if (row && row->offset < end) {
            for (; column < row->first_column; ++column) size += column > first_column ? 3 : 2;
            for (CellCursor cells(base + row->offset, base + end); !cells.done(); ++column) {
                if (column > first_column) size += 1;
                behind(cells.at());
                const std::string_view text = cells.next();
                size += is_plain(text) ? text.size() + 2 : escaped_size(text, scratch);
                behind(cells.at());
            }
        }
        for (; column <= last_column; ++column) size += column > first_column ? 3 : 2;
        size += 1;
    });
    if (first_row == last_row) size += json_rows.size();
    size += json_end.size();
    check_answer_size(size);

    // Second pass, from the back, mirroring the first.
    if (buffer.size() < size + shortfall) buffer.resize(size + shortfall);
    base = buffer.data();
    BackWriter out(buffer.data(), size + shortfall);
    out.put(json_end);
    if (first_row == last_row) out.put(json_rows);
    const auto& rows = table.rows();
    std::vector<std::string_view> texts;
    auto stored = rows.size();
    for (uint64_t number = uint64_t{last_row} + 1; number-- > first_row;) {
        while (stored > 0 && rows[stored - 1].number > number) --stored;
        const RowStart* row = stored > 0 && rows[stored - 1].number == number ? &rows[stored - 1] : nullptr;
        texts.clear();
        if (row) {
            const uint64_t end = stored < rows.size() ? rows[stored].offset : cells_size;
            for (CellCursor cells(base + row->offset, base + end); !cells.done();) texts.push_back(cells.next());
        }
        out.put("]");
        for (uint64_t column = uint64_t{last_column} + 1; column-- > first_column;) {
            if (!texts.empty() && column >= row->first_column && column - row->first_column < texts.size())
                out.cell(texts[column - row->first_column], scratch);
            else
                out.put("\"\"");
            if (column > first_column) out.put(",");
        }
        out.put("[");
        if (number == uint64_t{first_row} + 1)
            out.put(json_rows);
        else if (number > first_row)
            out.put(",");
    }
    out.put(json_head);
    if (out.at() != shortfall) throw std::logic_error("the table's answer was measured wrong");
    if (shortfall) std::memmove(buffer.data(), buffer.data() + shortfall, size);
    buffer.resize(size);
    return buffer;
}

}  // namespace zarvo::tabular
