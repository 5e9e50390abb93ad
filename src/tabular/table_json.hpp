#pragma once

#include <string>

#include "tabular/text_table.hpp"

namespace zarvo::tabular {

/// The answer of "parse_table" for `table`, as the JSON text of a `ParsedTable`: the area's top
/// row as "columns", the rows below it as "rows", every row as wide as the area; byte for byte
/// as the record writer writes the record. Written over the table's own buffer, from the back,
/// so that making the answer touches little memory beyond the table's.
std::string answer_json(TextTable&& table);

}  // namespace zarvo::tabular
