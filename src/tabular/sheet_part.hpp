#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tabular/workbook.hpp"
#include "tabular/xml_stream.hpp"

namespace zarvo::tabular {

/// A worksheet part streamed into a `Sheet`: its stored rows (with or without cells) and cells,
/// each with its value or formula result and its style mapped to a workbook style.
class SheetPart : public XmlStream {
 public:
  SheetPart(std::string member, Workbook& book, Sheet& sheet, const std::vector<uint16_t>& styles,
            uint32_t shared_first, uint32_t shared_count);

  /// Puts rows and cells in order when the file did not store them so.
  void finish_sheet();

 protected:
  void on_start(const char* name, const char** attributes) override;
  void on_end(const char* name) override;
  void on_text(const char* data, int length) override;

 private:
  enum class Capture : uint8_t { kNone, kValue, kInline };
  void end_cell();

  Workbook& book_;
  Sheet& sheet_;
  const std::vector<uint16_t>& styles_;
  uint32_t shared_first_, shared_count_;
  bool in_sheet_data_ = false, in_cell_ = false, has_value_ = false, has_formula_ = false, has_inline_ = false;
  char type_ = 'n';  // first letter of the cell's t attribute; 'i' for inlineStr, 't' for str
  Capture capture_ = Capture::kNone;
  int phonetic_depth_ = 0;
  uint32_t row_number_ = 0, column_ = 0;
  uint16_t style_ = 0;
  std::string value_, inline_;
  bool ordered_ = true;
};

}  // namespace zarvo::tabular
