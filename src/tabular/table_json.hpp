#pragma once

#include <string>

#include "tabular/text_table.hpp"

namespace zarvo::tabular {

/// The answer of "parse_table" for `table`, as the JSON text of a `ParsedTable`: the area's top
/// row as "columns", the rows below it as "rows", every row as wide as the area. Written straight
/// from the compact form into one buffer, byte for byte as the record writer writes the record.
std::string answer_json(const TextTable& table);

}  // namespace zarvo::tabular
