#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabular/file_bytes.hpp"

namespace zarvo::tabular {

/// Reads delimited text record by record: double-quote quoting with doubled quotes inside, CR, LF
/// or CR LF record ends, records of any length, no comments, no trimming. A UTF-8 byte-order mark
/// at the start is dropped and lines holding nothing are not records.
class CsvReader {
 public:
  /// Reads the whole file at `path`; throws `TableError` with the operating system's text.
  CsvReader(const std::string& path, char delimiter);

  /// The next record's fields, valid until the next call; false at the end. Throws `TableError`
  /// when a field is not valid UTF-8.
  bool next_record(std::vector<std::string_view>& fields);

  /// An upper bound on the records still to come (the line breaks left plus one), for reserving room.
  size_t estimated_records() const;

  /// The file's size in bytes.
  size_t size() const { return data_.size(); }

 private:
  FileBytes file_;
  std::string_view data_;
  char delimiter_;
  size_t pos_ = 0;
  uint64_t record_ = 0;
  uint64_t line_ = 1;
  std::string unescaped_;
  std::vector<std::pair<size_t, size_t>> spans_;  // offset and length in unescaped_, or npos offset
};

/// The length of the longest valid UTF-8 prefix of `text`.
size_t utf8_valid_prefix(std::string_view text);

}  // namespace zarvo::tabular
