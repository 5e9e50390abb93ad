/*
 * Keeps sheets of typed cells and produces the text a cell displays. Input is read by
 * `read_typed_input` and either stored in a cell, or rendered at once without one. Rows within a
 * sheet and cells within a row stay sorted by number, which the binary searches and the area
 * computation depend on. Cells refer to strings and styles by index, so entries already in those
 * two lists must keep their places.
 */
#include "tabular/workbook.hpp"

#include <algorithm>
#include <ctime>

#include "tabular/typed_input.hpp"
#include "tabular/types.hpp"

namespace zarvo::tabular {
namespace {

// Today's year in the workbook's time zone, for dates typed without one. Only "UTC" is offered.
int year_now_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

}  // namespace

// The year is taken once, here, so dates typed without a year keep falling in it for as long as
// the workbook lives.
Workbook::Workbook(std::string locale, std::string time_zone)
    : locale_(std::move(locale)), time_zone_(std::move(time_zone)), current_year_(year_now_utc()) {
    // General must be registered before any other format: input that implies no format, plain text
    // and unknown style indexes are all rendered with style 0.
    style_for_format("General");
}

Workbook Workbook::create_empty(std::string locale, std::string time_zone) {
    Workbook book(std::move(locale), std::move(time_zone));
    book.sheets_.push_back(Sheet{"Sheet1", {}});
    return book;
}

// Equal texts are not shared; each call adds an entry and answers its index.
uint32_t Workbook::add_string(std::string text) {
    strings_.push_back(std::move(text));
    return static_cast<uint32_t>(strings_.size() - 1);
}

uint16_t Workbook::style_for_format(std::string_view format_code) {
    auto it = style_by_code_.find(std::string(format_code));
    if (it != style_by_code_.end()) return it->second;
    // Styles beyond the 16-bit range share the first style's format rather than fail the load.
    if (styles_.size() > UINT16_MAX) return 0;
    styles_.push_back(std::make_shared<const NumberFormat>(parse_number_format(format_code)));
    // At most 65536 styles exist after the check above, so the last index, 65535, still fits.
    const auto index = static_cast<uint16_t>(styles_.size() - 1);
    style_by_code_.emplace(std::string(format_code), index);
    return index;
}

// Finds the cell or makes it at its sorted place. The reference holds only until another row or
// cell is added, since that may move the vectors' contents.
Cell& Workbook::cell_slot(size_t sheet, uint32_t row, uint32_t column) {
    auto& rows = sheets_.at(sheet).rows;
    // Typed input arrives in reading order, so the common case appends.
    auto row_it = rows.end();
    if (rows.empty() || rows.back().number < row) {
        // Rows of one table tend to be alike: room for as many cells as the row before.
        const size_t expected = rows.empty() ? 0 : rows.back().cells.size();
        rows.push_back(Row{row, {}});
        row_it = rows.end() - 1;
        row_it->cells.reserve(expected);
    } else {
        // The search gives the first row not below `row`, which is also where a missing one
        // belongs: with rows 1 and 4, row 3 goes in before 4.
        row_it = std::lower_bound(rows.begin(), rows.end(), row, [](const Row& r, uint32_t n) { return r.number < n; });
        if (row_it == rows.end() || row_it->number != row) row_it = rows.insert(row_it, Row{row, {}});
    }
    auto& cells = row_it->cells;
    if (cells.empty() || cells.back().column < column) {
        cells.push_back(Cell{column});
        return cells.back();
    }
    auto cell_it =
        std::lower_bound(cells.begin(), cells.end(), column, [](const Cell& c, uint32_t n) { return c.column < n; });
    if (cell_it == cells.end() || cell_it->column != column) cell_it = cells.insert(cell_it, Cell{column});
    return *cell_it;
}

void Workbook::enter_input(size_t sheet, uint32_t row, uint32_t column, std::string_view input) {
    // Both checks come before `cell_slot`, so a refused call adds no row or cell. Rows and columns
    // count from 1.
    if (sheet >= sheets_.size()) throw TableError("Invalid sheet index");
    if (row == 0 || column == 0) throw TableError("Invalid cell reference");
    const TypedInput typed = read_typed_input(input, current_year_, date_system_ == DateSystem::from_1904);
    Cell& cell = cell_slot(sheet, row, column);
    // Clears what an earlier input left, such as a percent style that a plain number would
    // otherwise keep. Empty input is stored as a text cell with an empty string, and so still
    // counts in the populated area.
    cell = Cell{column};
    switch (typed.kind) {
    case InputKind::number:
        cell.kind = CellKind::number;
        cell.number = typed.number;
        // Adding a style or a string leaves the rows alone, so `cell` stays valid through this
        // switch.
        if (!typed.format.empty()) cell.style = style_for_format(typed.format);
        break;
    case InputKind::bool_:
        cell.kind = CellKind::bool_;
        cell.number = typed.number;
        break;
    case InputKind::error: {
        std::string upper(typed.text);
        for (auto& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        cell.kind = CellKind::error;
        cell.text = add_string(std::move(upper));
        break;
    }
    case InputKind::formula:
        // Formulas are kept but never evaluated.
        cell.kind = CellKind::formula;
        // Only the kind is stored; the display writes "#ERROR!" from that alone.
        break;
    case InputKind::text:
        cell.kind = CellKind::text;
        cell.text = add_string(std::string(typed.text));
        break;
    }
}

// Tries the cheapest way first: "1.50" is copied as "1.5", "1234567890.5" is rendered from its
// digits, and "5%" needs the full reading.
void Workbook::append_typed_display_text(std::string_view input, std::string& out) {
    if (const auto shown = shown_as_typed(input)) {
        out.append(*shown);
        return;
    }
    // Longer plain numbers show in General's own form, rendered from their digits as typed: the
    // number read from them has the same ones.
    bool negative = false;
    if (const auto digits = long_decimal_digits(input, negative)) {
        // The digits carry no sign, so it has to be written before them.
        if (negative) out.push_back('-');
        append_general_digits(*digits, out);
        return;
    }
    append_read_display_text(input, out);
}

// Follows the same kinds as `enter_input` but stores no cell; a format met for the first time is
// still added to the styles, which is why this is not const.
void Workbook::append_read_display_text(std::string_view input, std::string& out) {
    const TypedInput typed = read_typed_input(input, current_year_, date_system_ == DateSystem::from_1904);
    switch (typed.kind) {
    case InputKind::number: {
        const uint16_t style = typed.format.empty() ? 0 : style_for_format(typed.format);
        render_number(*styles_[style], typed.number, date_system_, out);
        break;
    }
    case InputKind::bool_: out.append(typed.number != 0 ? "TRUE" : "FALSE"); break;
    case InputKind::error:
        // The error is still as typed here, while a stored one was put in capitals by
        // `enter_input`.
        for (char c : typed.text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        break;
    case InputKind::formula: out.append("#ERROR!"); break;
    case InputKind::text: render_text(*styles_[0], typed.text, out); break;
    }
}

// Answers null for a sheet, row or cell that does not exist. The pointer leads into the row's
// vector, so adding cells may invalidate it.
const Cell* Workbook::find_cell(size_t sheet, uint32_t row, uint32_t column) const {
    if (sheet >= sheets_.size()) return nullptr;
    const auto& rows = sheets_[sheet].rows;
    auto row_it =
        std::lower_bound(rows.begin(), rows.end(), row, [](const Row& r, uint32_t n) { return r.number < n; });
    if (row_it == rows.end() || row_it->number != row) return nullptr;
    const auto& cells = row_it->cells;
    auto cell_it =
        std::lower_bound(cells.begin(), cells.end(), column, [](const Cell& c, uint32_t n) { return c.column < n; });
    if (cell_it == cells.end() || cell_it->column != column) return nullptr;
    return &*cell_it;
}

void Workbook::append_display_text(const Cell& cell, std::string& out) const {
    // Only text and error cells are given a string index by `enter_input`, so `strings_` is not
    // looked up for other kinds.
    const bool has_text = cell.kind == CellKind::text || cell.kind == CellKind::error;
    append_value_display_text(cell.style, cell.kind, has_text ? 0 : cell.number,
                              has_text ? std::string_view(strings_[cell.text]) : std::string_view(), out);
}

void Workbook::append_value_display_text(uint16_t style, CellKind kind, double number, std::string_view text,
                                         std::string& out) const {
    // An index beyond the styles falls back to the first one instead of reading past the end.
    const NumberFormat& format = *styles_[style < styles_.size() ? style : 0];
    switch (kind) {
    case CellKind::blank: break;
    case CellKind::number: render_number(format, number, date_system_, out); break;
    case CellKind::text: render_text(format, text, out); break;
    case CellKind::bool_: out.append(number != 0 ? "TRUE" : "FALSE"); break;
    case CellKind::error: out.append(text); break;
    case CellKind::formula: out.append("#ERROR!"); break;
    }
}

PopulatedArea Workbook::populated_area(size_t sheet) const {
    PopulatedArea area;
    const auto& rows = sheets_.at(sheet).rows;
    bool any_cell = false;
    uint32_t first_row = UINT32_MAX, last_row = 0, first_col = UINT32_MAX, last_col = 0;
    for (const auto& row : rows) {
        first_row = std::min(first_row, row.number);
        last_row = std::max(last_row, row.number);
        // A row without cells widens the range of rows but not that of columns. In the others the
        // first and last cells are the outermost, because cells are sorted.
        if (row.cells.empty()) continue;
        any_cell = true;
        first_col = std::min(first_col, row.cells.front().column);
        last_col = std::max(last_col, row.cells.back().column);
    }
    // Without a single cell the limits are meaningless, so the default area is answered even when
    // empty rows exist.
    if (!any_cell) return area;
    return PopulatedArea{first_row, last_row, first_col, last_col};
}

}  // namespace zarvo::tabular
