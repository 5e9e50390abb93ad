#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tabular/date_serial.hpp"
#include "tabular/number_format.hpp"

namespace zarvo::tabular {

enum class CellKind : uint8_t {
    blank,  // stored for its formatting only
    number,
    text,
    bool_,
    error,
    formula,  // a formula without a stored result
};

/// One stored cell. Texts live in the workbook's string pool, so a cell holds no allocation.
struct Cell {
    uint32_t column = 0;  // 1-based
    uint16_t style = 0;   // index into the workbook's styles
    CellKind kind = CellKind::blank;
    union {
        double number = 0;  // number; bool_ as 0 or 1
        uint32_t text;      // text, error: index into the string pool
    };
};

/// One stored row, its cells in column order. A row may be stored without cells.
struct Row {
    uint32_t number = 0;  // 1-based
    std::vector<Cell> cells;
};

struct Sheet {
    std::string name;
    std::vector<Row> rows;  // in row order
};

/// The rows and columns that a sheet's stored cells span, all 1-based and inclusive.
struct PopulatedArea {
    uint32_t first_row = 1, last_row = 1, first_column = 1, last_column = 1;
};

/// A workbook for one locale and time zone: sheets of stored cells, the styles that pick each
/// cell's number format, and the date system its serial numbers count in.
class Workbook {
public:
    Workbook(std::string locale, std::string time_zone);

    /// An empty workbook with one sheet, as a spreadsheet opens a new document.
    static Workbook create_empty(std::string locale, std::string time_zone);

    const std::string& locale() const { return locale_; }
    const std::string& time_zone() const { return time_zone_; }
    DateSystem date_system() const { return date_system_; }
    void set_date_system(DateSystem system) { date_system_ = system; }

    std::vector<Sheet>& sheets() { return sheets_; }
    const std::vector<Sheet>& sheets() const { return sheets_; }

    /// Adds a text to the string pool and answers its index.
    uint32_t add_string(std::string text);
    const std::string& string_at(uint32_t index) const { return strings_[index]; }
    size_t string_count() const { return strings_.size(); }

    /// Adds a style showing numbers with `format_code` (deduplicated) and answers its index.
    uint16_t style_for_format(std::string_view format_code);

    /// Enters `input` at (sheet, row, column) as a user would type it. Throws `TableError` with the
    /// engine's text when the input cannot be taken.
    void enter_input(size_t sheet, uint32_t row, uint32_t column, std::string_view input);

    /// Appends the display text that `input` gets when typed into a cell, without storing a cell:
    /// delimited text is rendered as it is read. A number General shows as written, or as written
    /// less zeros after its point, is copied without being read; a longer one written as plain
    /// digits is rendered from them without being read.
    void append_typed_display_text(std::string_view input, std::string& out);

    /// `append_typed_display_text` without the copy: the input is always read and rendered.
    void append_read_display_text(std::string_view input, std::string& out);

    /// The stored cell at (sheet, row, column), or null.
    const Cell* find_cell(size_t sheet, uint32_t row, uint32_t column) const;

    /// Appends the formatted display text of a stored cell to `out`.
    void append_display_text(const Cell& cell, std::string& out) const;

    /// Appends the display text of a value of that kind under a style to `out`; `text` is the
    /// value of a text or error cell.
    void append_value_display_text(uint16_t style, CellKind kind, double number, std::string_view text,
                                   std::string& out) const;

    /// The area spanned by a sheet's stored rows and cells; row 1, column 1 when it stores no cell.
    PopulatedArea populated_area(size_t sheet) const;

private:
    Cell& cell_slot(size_t sheet, uint32_t row, uint32_t column);

    std::string locale_;
    std::string time_zone_;
    DateSystem date_system_ = DateSystem::from_1900;
    int current_year_;
    std::vector<Sheet> sheets_;
    std::vector<std::string> strings_;
    std::vector<std::shared_ptr<const NumberFormat>> styles_;
    std::unordered_map<std::string, uint16_t> style_by_code_;
};

}  // namespace zarvo::tabular
