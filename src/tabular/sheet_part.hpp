#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabular/workbook.hpp"
#include "tabular/xml_stream.hpp"

namespace zarvo::tabular {

/// One cell of a worksheet as it is read, before anything keeps it.
struct CellRead {
    static constexpr uint32_t not_pooled = UINT32_MAX;
    uint32_t column = 0;  // 1-based
    uint16_t style = 0;   // a workbook style
    CellKind kind = CellKind::blank;
    double number = 0;             // number; bool_ as 0 or 1
    std::string_view text;         // text, error; valid during the call only
    uint32_t pooled = not_pooled;  // the workbook's string-pool index when `text` is a shared string
};

/// Where a worksheet's rows and cells go as they are read, in file order.
class SheetSink {
public:
    virtual ~SheetSink() = default;
    /// A row element (or the row a stray cell implies) begins.
    virtual void row(uint32_t number) = 0;
    /// A cell of the row begun last.
    virtual void cell(const Workbook& book, const CellRead& cell) = 0;
};

/// Keeps a worksheet's rows and cells in a `Sheet`, texts in the workbook's string pool.
class SheetStore : public SheetSink {
public:
    SheetStore(Workbook& book, Sheet& sheet) : book_(book), sheet_(sheet) {}
    void row(uint32_t number) override;
    void cell(const Workbook& book, const CellRead& cell) override;
    /// Puts rows and cells in order when the file did not store them so.
    void finish();

private:
    Workbook& book_;
    Sheet& sheet_;
    bool ordered_ = true;
};

/// A worksheet part streamed into a `SheetSink`: its stored rows (with or without cells) and
/// cells, each with its value or formula result and its style mapped to a workbook style.
class SheetPart : public XmlStream {
public:
    SheetPart(std::string member, const Workbook& book, SheetSink& sink, const std::vector<uint16_t>& styles,
              uint32_t shared_first, uint32_t shared_count);

protected:
    void on_start(const char* name, const char** attributes) override;
    void on_end(const char* name) override;
    void on_text(const char* data, int length) override;

private:
    enum class Capture : uint8_t { none, value, inline_ };
    void end_cell();

    const Workbook& book_;
    SheetSink& sink_;
    const std::vector<uint16_t>& styles_;
    uint32_t shared_first_, shared_count_;
    bool in_sheet_data_ = false, in_cell_ = false, has_value_ = false, has_formula_ = false, has_inline_ = false;
    bool any_row_ = false;
    char type_ = 'n';  // first letter of the cell's t attribute; 'i' for inlineStr, 't' for str
    Capture capture_ = Capture::none;
    int phonetic_depth_ = 0;
    uint32_t row_number_ = 0, column_ = 0;
    uint16_t style_ = 0;
    std::string value_, inline_;
};

}  // namespace zarvo::tabular
