#pragma once

#include <string>

#include "tabular/workbook.hpp"
#include "tabular/zip_member_reader.hpp"

namespace zarvo::tabular {

/// Loads an xlsx workbook for a locale and time zone: every sheet in workbook order, with the
/// stored rows and cells of the first `sheets_with_cells` sheets. Throws `LoadError` (IO, Zip, Xml).
Workbook load_xlsx(const std::string& path, std::string locale, std::string time_zone, size_t sheets_with_cells = 1,
                   ZipLimits limits = {});

}  // namespace zarvo::tabular
