#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "wire/descriptor.hpp"

namespace zarvo::tabular {

/// A table of display texts as the page receives it: the top row of the first sheet's populated
/// area as `columns`, every later row of that area in `rows`, each inner list as long as
/// `columns`. Imports hold a table as a `TextTable` and write this form with `answer_json`.
struct ParsedTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

/// The one failure of a table import; `what()` is the plain error text the frontend shows.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zarvo::tabular

template <>
struct zarvo::wire::Wire<zarvo::tabular::ParsedTable> {
    static constexpr auto describe() {
        using zarvo::tabular::ParsedTable;
        return record<ParsedTable>("ParsedTable",
                                   " A parsed table: the first row becomes `columns`, the rest become `rows`.\n"
                                   " Cells are the engine's formatted display strings.",
                                   field("columns", &ParsedTable::columns), field("rows", &ParsedTable::rows));
    }
};
