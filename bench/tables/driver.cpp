// Parses one table file as "parse_table" would and writes the answer as JSON to stdout, so the
// benchmark can measure the import's peak memory from outside. With a run count it imports the
// file that many times in this one process, as the long-lived host does, and prints each run's
// seconds (import and JSON answer) to stderr. The JSON is written as a stream, as a host writes
// an answer, rather than through a document tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <string>

#include "tabular/table_import.hpp"

namespace {

// Writes the answer into one buffer sized for texts without escapes; the rare escape makes room
// for itself, so every text is scanned once.
class JsonOut {
 public:
  explicit JsonOut(size_t size) : buffer_(size, '\0'), p_(buffer_.data()) {}

  void literal(std::string_view text) {
    room(text.size());
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

  void text(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    room(text.size() + 2);
    *p_++ = '"';
    const char* plain = text.data();
    const char* const end = plain + text.size();
    for (const char* c = plain; c < end; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte != '"' && byte != '\\' && byte >= 0x20) continue;
      std::memcpy(p_, plain, static_cast<size_t>(c - plain));
      p_ += c - plain;
      plain = c + 1;
      room(static_cast<size_t>(end - c) + 7);
      *p_++ = '\\';
      if (byte == '"' || byte == '\\') {
        *p_++ = static_cast<char>(byte);
      } else {
        std::memcpy(p_, "u00", 3);
        p_ += 3;
        *p_++ = kHex[byte >> 4];
        *p_++ = kHex[byte & 15];
      }
    }
    std::memcpy(p_, plain, static_cast<size_t>(end - plain));
    p_ += end - plain;
    *p_++ = '"';
  }

  void list(const std::vector<std::string>& list) {
    literal("[");
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) literal(",");
      text(list[i]);
    }
    literal("]");
  }

  std::string finish() {
    buffer_.resize(static_cast<size_t>(p_ - buffer_.data()));
    return std::move(buffer_);
  }

 private:
  void room(size_t bytes) {
    const size_t used = static_cast<size_t>(p_ - buffer_.data());
    if (buffer_.size() - used >= bytes) return;
    buffer_.resize(std::max(buffer_.size() + buffer_.size() / 2, used + bytes));
    p_ = buffer_.data() + used;
  }

  std::string buffer_;
  char* p_;
};

// Room for a list of texts that need no escapes: brackets, quotes and separators.
size_t list_size(const std::vector<std::string>& list) {
  size_t size = 2 + list.size() * 3;
  for (const auto& text : list) size += text.size();
  return size;
}

}  // namespace

std::string answer_json(const zarvo::tabular::ParsedTable& table) {
  size_t size = 32 + list_size(table.columns);
  for (const auto& row : table.rows) size += 1 + list_size(row);
  JsonOut out(size);
  out.literal("{\"columns\":");
  out.list(table.columns);
  out.literal(",\"rows\":[");
  for (size_t i = 0; i < table.rows.size(); ++i) {
    if (i) out.literal(",");
    out.list(table.rows[i]);
  }
  out.literal("]}");
  return out.finish();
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
