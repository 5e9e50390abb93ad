/*
 * Turns the XML events of a worksheet into rows and cells for a sink, and implements the sink that
 * stores them in a Sheet. Start events set flags and note a cell's type, style and column, text
 * events fill the buffer those flags select, and the cell's end tag turns what was gathered into
 * one CellRead. A row reaches the sink before its cells, because the storing sink adds each cell
 * to its last row. After the last event, finish() puts rows and cells that came out of order in
 * place.
 */
#include "tabular/sheet_part.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "tabular/date_serial.hpp"
#include "tabular/table_limits.hpp"
#include "tabular/xstring.hpp"

namespace zarvo::tabular {
namespace {

bool is(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

// Gives 0 for null, for text that does not start with a digit and for a number past 32 bits; text
// after the digits is ignored, so "12x" gives 12.
uint32_t to_u32(const char* value) {
    uint32_t out = 0;
    if (value) std::from_chars(value, value + std::strlen(value), out);
    return out;
}

// The column of an A1-style reference ("BC12" → 55), 0 when it has no letters.
uint32_t column_of(const char* ref) {
    uint32_t column = 0;
    for (; *ref; ++ref) {
        char c = *ref;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
        // Checked after every letter, so the next step multiplies at most 2^24 by 26, which fits
        // in 32 bits however long the reference is.
        if (column > (1u << 24)) return 0;
    }
    return column;
}

// An ISO 8601 date-time value of a "d" cell as a serial number.
bool serial_from_iso(const std::string& text, DateSystem system, double& serial) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    const char* p = text.c_str();
    const char* end = p + text.size();
    // Reads an integer at p and moves p past it; on failure p stays where it was.
    auto num = [&](int& out) {
        auto r = std::from_chars(p, end, out);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
        return true;
    };
    if (!num(y) || p >= end || *p++ != '-' || !num(mo) || p >= end || *p++ != '-' || !num(d)) return false;
    auto date = serial_from_date(y, mo, d, system);
    if (!date) return false;
    if (p < end && (*p == 'T' || *p == ' ')) {
        ++p;
        if (!num(h) || p >= end || *p++ != ':' || !num(mi)) return false;
        if (p < end && *p == ':') {
            ++p;
            auto r = std::from_chars(p, end, s);
            if (r.ec == std::errc()) p = r.ptr;
        }
    }
    // The time is added as a fraction of a day: 06:30 is 23400 of 86400 seconds, about 0.2708. A
    // value with a date alone adds 0, and so do seconds that cannot be parsed.
    serial = *date + (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    return true;
}

}  // namespace

// The workbook, the sink and the style table are held by reference, so they must outlive this
// object.
SheetPart::SheetPart(std::string member, const Workbook& book, SheetSink& sink, const std::vector<uint16_t>& styles,
                     uint32_t shared_first, uint32_t shared_count)
    : XmlStream(std::move(member)),
      book_(book),
      sink_(sink),
      styles_(styles),
      shared_first_(shared_first),
      shared_count_(shared_count) {}

void SheetPart::on_start(const char* name, const char** attributes) {
    if (!in_sheet_data_) {
        if (is(name, "sheetData")) in_sheet_data_ = true;
        return;
    }
    if (in_cell_) {
        // Inline text may be split over several t elements, which all append to the one buffer. A
        // t within rPh is left out, since it holds a phonetic reading and not the cell's own text.
        if (is(name, "v")) {
            capture_ = Capture::value;
            has_value_ = true;
            value_.clear();
        } else if (is(name, "f"))
            has_formula_ = true;
        else if (is(name, "is"))
            has_inline_ = true;
        else if (is(name, "rPh"))
            ++phonetic_depth_;
        else if (is(name, "t") && has_inline_ && phonetic_depth_ == 0)
            capture_ = Capture::inline_;
        return;
    }
    if (name[0] == 'c' && name[1] == 0) {
        in_cell_ = true;
        // Flags and inline text are cleared for each cell so that nothing carries over from the
        // one before; value_ is cleared when a v element opens.
        has_value_ = has_formula_ = has_inline_ = false;
        inline_.clear();
        type_ = 'n';
        style_ = 0;
        // A cell without a usable reference follows its predecessor: after one in column 3 it
        // lands in column 4, and the first of a row in column 1.
        uint32_t column = column_ + 1;
        for (size_t i = 0; attributes[i]; i += 2) {
            const char* key = local_name(attributes[i]);
            const char* value = attributes[i + 1];
            if (key[0] == 'r' && key[1] == 0) {
                const uint32_t c = column_of(value);
                if (c > 0) column = c;
            } else if (key[0] == 's' && key[1] == 0) {
                const uint32_t xf = to_u32(value);
                // An index past the style table falls back to style 0.
                style_ = xf < styles_.size() ? styles_[xf] : 0;
            } else if (key[0] == 't' && key[1] == 0) {
                // "str" becomes 't' because its first letter would confuse it with "s", a shared
                // string index. An empty attribute gives a zero character, which end_cell() treats
                // like a number.
                type_ = is(value, "inlineStr") ? 'i' : is(value, "str") ? 't' : value[0];
            }
        }
        column_ = column;
    } else if (is(name, "row")) {
        const char* r = attribute(attributes, "r");
        const uint32_t number = r ? to_u32(r) : row_number_ + 1;
        // Rows count from 1, and 0 is also what to_u32() returns for text it cannot parse.
        if (number == 0) fail("invalid row number");
        sink_.row(number);
        any_row_ = true;
        row_number_ = number;
        column_ = 0;
    }
}

void SheetPart::on_text(const char* data, int length) {
    // Text outside a captured element, such as a formula's own text, has no buffer and is dropped.
    std::string* text = capture_ == Capture::value ? &value_ : capture_ == Capture::inline_ ? &inline_ : nullptr;
    if (!text) return;
    // A value longer than a whole answer is refused as it is read, not once it is held.
    check_answer_size(text->size() + static_cast<size_t>(length));
    text->append(data, static_cast<size_t>(length));
}

void SheetPart::on_end(const char* name) {
    if (!in_sheet_data_) return;
    if (in_cell_) {
        if (name[0] == 'c' && name[1] == 0) {
            end_cell();
            in_cell_ = false;
        } else if (is(name, "v") || is(name, "t")) {
            capture_ = Capture::none;
        } else if (is(name, "rPh")) {
            --phonetic_depth_;
        }
        return;
    }
    if (is(name, "sheetData")) in_sheet_data_ = false;
}

void SheetPart::end_cell() {
    if (!any_row_) {
        // A cell outside any row element belongs to the row after the last one.
        row_number_ += 1;
        sink_.row(row_number_);
        any_row_ = true;
    }
    CellRead cell;
    cell.column = column_;
    cell.style = style_;
    if (type_ == 'i') {
        cell.kind = CellKind::text;
        // Decoded into the member and not a temporary, because cell.text is a view that must stay
        // valid through the sink's call.
        inline_ = decode_xstring(inline_);
        cell.text = inline_;
    } else if (!has_value_ || (value_.empty() && type_ != 't')) {
        // An empty value is no stored result: writers put <v></v> beside formulas they never computed.
        cell.kind = has_formula_ ? CellKind::formula : CellKind::blank;
    } else {
        switch (type_) {
        case 's': {
            const uint32_t index = to_u32(value_.c_str());
            // The index is checked against this file's own strings before the offset is added:
            // with shared_first_ 10 and shared_count_ 5, index 4 becomes pool entry 14 and index 5
            // fails.
            if (index >= shared_count_) fail("shared string index " + value_ + " out of range");
            cell.kind = CellKind::text;
            cell.pooled = shared_first_ + index;
            cell.text = book_.string_at(cell.pooled);
            break;
        }
        case 't':
            cell.kind = CellKind::text;
            value_ = decode_xstring(value_);
            cell.text = value_;
            break;
        case 'b':
            cell.kind = CellKind::bool_;
            cell.number = value_ == "1" || value_ == "true" ? 1 : 0;
            break;
        case 'e':
            cell.kind = CellKind::error;
            cell.text = value_;
            break;
        case 'd': {
            double serial = 0;
            // A date that cannot be read is kept as text, so the cell still shows what was stored.
            if (serial_from_iso(value_, book_.date_system(), serial)) {
                cell.kind = CellKind::number;
                cell.number = serial;
            } else {
                cell.kind = CellKind::text;
                cell.text = value_;
            }
            break;
        }
        default: {
            double number = 0;
            // from_chars accepts neither leading spaces nor a plus sign, so both are skipped here.
            const char* begin = value_.c_str();
            while (*begin == ' ') ++begin;
            const char* end = value_.c_str() + value_.size();
            if (*begin == '+') ++begin;
            auto r = std::from_chars(begin, end, number);
            // The whole value must be consumed: "1e3" is the number 1000, while "12abc" stays
            // text.
            if (r.ec == std::errc() && r.ptr == end) {
                cell.kind = CellKind::number;
                cell.number = number;
            } else {
                cell.kind = CellKind::text;
                cell.text = value_;
            }
        }
        }
    }
    sink_.cell(book_, cell);
}

void SheetStore::row(uint32_t number) {
    // An equal number counts as out of order too, so that finish() merges a row written twice.
    if (!sheet_.rows.empty() && sheet_.rows.back().number >= number) ordered_ = false;
    // Rows of one sheet tend to be alike: room for as many cells as the row before.
    const size_t expected = sheet_.rows.empty() ? 0 : sheet_.rows.back().cells.size();
    sheet_.rows.push_back(Row{number, {}});
    sheet_.rows.back().cells.reserve(expected);
}

void SheetStore::cell(const Workbook&, const CellRead& read) {
    // Needs a row() call first, as back() on an empty vector is undefined.
    auto& cells = sheet_.rows.back().cells;
    if (!cells.empty() && cells.back().column >= read.column) ordered_ = false;
    Cell cell;
    cell.column = read.column;
    cell.style = read.style;
    cell.kind = read.kind;
    if (read.kind == CellKind::text || read.kind == CellKind::error) {
        // A shared string is already in the pool, so its index is reused; other text is copied in,
        // because the view ends with this call.
        cell.text = read.pooled != CellRead::not_pooled ? read.pooled : book_.add_string(std::string(read.text));
    } else {
        cell.number = read.number;
    }
    cells.push_back(cell);
}

void SheetStore::finish() {
    if (ordered_) return;
    auto& rows = sheet_.rows;
    // Stability keeps equal row numbers in file order, which the merge below relies on to tell
    // which cell came later.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    // A row number written twice keeps one row with all its cells; a later cell wins its column.
    std::vector<Row> merged;
    merged.reserve(rows.size());
    for (auto& row : rows) {
        if (!merged.empty() && merged.back().number == row.number) {
            auto& cells = merged.back().cells;
            cells.insert(cells.end(), row.cells.begin(), row.cells.end());
        } else {
            merged.push_back(std::move(row));
        }
    }
    for (auto& row : merged) {
        auto& cells = row.cells;
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
        std::vector<Cell> unique;
        unique.reserve(cells.size());
        // With equal columns still in file order, overwriting the last entry lets the later cell
        // win: columns 1, 3 and then 3 again leave two cells, the second 3 replacing the first.
        for (const auto& c : cells) {
            if (!unique.empty() && unique.back().column == c.column)
                unique.back() = c;
            else
                unique.push_back(c);
        }
        cells.swap(unique);
    }
    rows.swap(merged);
}

}  // namespace zarvo::tabular
