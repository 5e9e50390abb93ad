#pragma once

#include <string>

#include "tabular/sheet_part.hpp"
#include "tabular/workbook.hpp"
#include "tabular/zip_member_reader.hpp"

namespace zarvo::tabular {

/// Loads an xlsx workbook for a locale and time zone: every sheet in workbook order, with the
/// stored rows and cells of the first `sheets_with_cells` sheets. Throws `LoadError` (IO, Zip, Xml).
/// With `first_sheet`, the first sheet's rows and cells go to that sink as they are read and the
/// workbook keeps none of them.
Workbook load_xlsx(const std::string& path, std::string locale, std::string time_zone, size_t sheets_with_cells = 1,
                   ZipLimits limits = {}, SheetSink* first_sheet = nullptr);

}  // namespace zarvo::tabular
