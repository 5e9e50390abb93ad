// Parses one table file as "parse_table" would and writes the answer as JSON to stdout, so the
// benchmark can measure the import's peak memory from outside. With a run count it imports the
// file that many times in this one process, as the long-lived host does, and prints each run's
// seconds (import and JSON answer) to stderr. The JSON is written as a stream, as a host writes
// an answer, rather than through a document tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tabular/table_import.hpp"

namespace {

void write_json_string(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  out.append(text, plain, std::string::npos);
  out.push_back('"');
}

void write_list(std::string& out, const std::vector<std::string>& list) {
  out.push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    write_json_string(out, list[i]);
  }
  out.push_back(']');
}

}  // namespace

std::string answer_json(const zarvo::tabular::ParsedTable& table) {
  // Room for every text with its quotes and separator, so the answer is written without regrowing.
  size_t size = 32;
  for (const auto& c : table.columns) size += c.size() + 3;
  for (const auto& row : table.rows) {
    size += 2;
    for (const auto& c : row) size += c.size() + 3;
  }
  std::string out;
  out.reserve(size);
  out += "{\"columns\":";
  write_list(out, table.columns);
  out += ",\"rows\":[";
  for (size_t i = 0; i < table.rows.size(); ++i) {
    if (i) out.push_back(',');
    write_list(out, table.rows[i]);
  }
  out += "]}";
  return out;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc == 3 ? std::atoi(argv[2]) : 1;
  try {
    std::string json;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      json = answer_json(zarvo::tabular::import_tabular_file(argv[1]));
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (argc == 3) std::fprintf(stderr, "%.6f\n", took.count());
    }
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
