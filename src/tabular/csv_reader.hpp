#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tabular/file_bytes.hpp"

namespace zarvo::tabular {

/// Reads delimited text record by record and field by field: double-quote quoting with doubled
/// quotes inside, CR, LF or CR LF record ends, records of any length, no comments, no trimming. A
/// UTF-8 byte-order mark at the start is dropped and lines holding nothing are not records. Only
/// the field being read is held, so a record of millions of fields costs no more than a short one.
class CsvReader {
public:
    /// Reads the whole file at `path`; throws `TableError` with the operating system's text.
    CsvReader(const std::string& path, char delimiter);

    /// Moves to the next record, past whatever is left of the current one; false at the end.
    bool next_record();

    /// The current record's next field, valid until the next call; false past its last field.
    /// Throws `TableError` when the field is not valid UTF-8.
    bool next_field(std::string_view& field);

    /// An upper bound on the records still to come, for reserving room, known without reading
    /// them: one for every two bytes left, and one more.
    size_t record_bound() const;

    /// The file's size in bytes.
    size_t size() const { return data_.size(); }

private:
    FileBytes file_;
    std::string_view data_;
    char delimiter_;
    std::array<bool, 256> ends_field_{};  // the delimiter and the line ends
    size_t pos_ = 0;
    size_t released_ = 0;  // the pages before this offset have been let go
    uint64_t record_ = 0;  // records begun so far
    uint64_t line_ = 1;
    bool in_record_ = false;
    size_t record_start_ = 0;
    uint64_t record_line_ = 1;
    uint64_t field_ = 0;     // fields of the current record read so far
    std::string unescaped_;  // the current quoted field without its quotes
};

}  // namespace zarvo::tabular
