// Parses one table file as "parse_table" would and writes the answer as JSON to stdout, so the
// benchmark can time the import and measure its peak memory from outside.
#include <cstdio>
#include <string>

#include <boost/json.hpp>

#include "tabular/table_import.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  try {
    const auto table = zarvo::tabular::import_tabular_file(argv[1]);
    boost::json::object answer;
    boost::json::array columns;
    for (const auto& c : table.columns) columns.emplace_back(c);
    boost::json::array rows;
    rows.reserve(table.rows.size());
    for (const auto& row : table.rows) {
      boost::json::array r;
      r.reserve(row.size());
      for (const auto& c : row) r.emplace_back(c);
      rows.emplace_back(std::move(r));
    }
    answer["columns"] = std::move(columns);
    answer["rows"] = std::move(rows);
    const std::string text = boost::json::serialize(answer);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
