#include "tabular/table_json.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "wire/writer.hpp"

namespace zarvo::tabular {
namespace {

// Bytes a JSON string holds as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// One buffer written through a cursor, sized up front for texts without escapes; a text that
// needs escapes makes room for itself.
class JsonOut {
 public:
  explicit JsonOut(size_t size) : buffer_(size, '\0'), p_(buffer_.data()) {}

  void literal(std::string_view text) {
    room(text.size());
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

  // A cell, after a comma unless it is its row's first.
  void cell(std::string_view text, bool first) {
    bool plain = true;
    for (const char c : text) plain &= kPlain[static_cast<unsigned char>(c)];
    if (!plain) {
      // Escapes and invalid UTF-8 as the record writer writes them.
      escaped_.clear();
      wire::append_json_string(escaped_, text, true);
      room(escaped_.size() + 1);
      if (!first) *p_++ = ',';
      std::memcpy(p_, escaped_.data(), escaped_.size());
      p_ += escaped_.size();
      return;
    }
    room(text.size() + 3);
    if (!first) *p_++ = ',';
    *p_++ = '"';
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
    *p_++ = '"';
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
  std::string escaped_;
};

// One row of the area: `row` is its stored row, or null when none was started at that number.
void write_row(JsonOut& out, const TextTable& table, const TextTable::RowStart* row, uint64_t row_end) {
  const uint32_t first = table.first_column(), last = table.last_column();
  out.literal("[");
  uint64_t column = first;
  if (row && row->offset < row_end) {
    for (; column < row->first_column; ++column) out.cell({}, column == first);
    const char* base = table.cells().data();
    for (CellCursor cells(base + row->offset, base + row_end); !cells.done(); ++column)
      out.cell(cells.next(), column == first);
  }
  for (; column <= last; ++column) out.cell({}, column == first);
  out.literal("]");
}

}  // namespace

std::string answer_json(const TextTable& table) {
  const uint32_t first_row = table.first_row(), last_row = table.last_row();
  const uint64_t width = uint64_t{table.last_column()} - table.first_column() + 1;
  const uint64_t row_count = uint64_t{last_row} - first_row + 1;
  // Exact for texts without escapes but for the length bytes, which count a few bytes over.
  JsonOut out(32 + table.cells().size() + row_count * (3 * width + 2));
  out.literal("{\"columns\":");
  const auto& rows = table.rows();
  // Started rows come in order, so one pass pairs each row of the area with its stored row.
  auto stored = std::lower_bound(rows.begin(), rows.end(), first_row,
                                 [](const TextTable::RowStart& r, uint32_t n) { return r.number < n; });
  for (uint64_t number = first_row; number <= last_row; ++number) {
    if (number == uint64_t{first_row} + 1) out.literal(",\"rows\":[");
    else if (number > first_row) out.literal(",");
    const TextTable::RowStart* row = nullptr;
    uint64_t row_end = 0;
    if (stored != rows.end() && stored->number == number) {
      row = &*stored++;
      row_end = stored != rows.end() ? stored->offset : table.cells().size();
    }
    write_row(out, table, row, row_end);
  }
  if (first_row == last_row) out.literal(",\"rows\":[");
  out.literal("]}");
  return out.finish();
}

}  // namespace zarvo::tabular
