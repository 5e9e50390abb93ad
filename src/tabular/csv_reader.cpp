#include "tabular/csv_reader.hpp"

#include <bit>
#include <cerrno>
#include <cstring>

#include "tabular/os_error.hpp"
#include "tabular/types.hpp"
#include "wire/utf8.hpp"

namespace zarvo::tabular {

namespace {

// How much of a file is read before the pages behind are let go.
constexpr size_t release_step = size_t{64} << 20;

}  // namespace

CsvReader::CsvReader(const std::string& path, char delimiter)
    : file_(path), data_(file_.view()), delimiter_(delimiter) {
    for (const char c : {delimiter, '\n', '\r'}) ends_field_[static_cast<unsigned char>(c)] = true;
    if (data_.size() >= 3 && std::memcmp(data_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

size_t CsvReader::record_bound() const {
    // A record holds at least one byte and its end, but for the last.
    return (data_.size() - pos_) / 2 + 1;
}

bool CsvReader::next_record() {
    // A page the file no longer had read as zeros: what the records hold since is not the file's.
    if (file_.spoiled()) throw TableError(os_error_text(EIO));
    // The records before this one are done with: their pages may leave memory.
    if (pos_ - released_ >= release_step) {
        file_.release(released_, pos_);
        released_ = pos_;
    }
    const char* d = data_.data();
    const size_t n = data_.size();
    if (in_record_) {
        // The rest of a record its reader left unread.
        for (std::string_view field; next_field(field);) {
        }
    }
    // Lines that hold nothing are not records.
    while (pos_ < n && (d[pos_] == '\n' || d[pos_] == '\r')) {
        if (d[pos_] == '\r' && pos_ + 1 < n && d[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
    }
    if (pos_ >= n) {
        if (file_.spoiled()) throw TableError(os_error_text(EIO));
        return false;
    }
    ++record_;
    record_start_ = pos_;
    record_line_ = line_;
    field_ = 0;
    in_record_ = true;
    return true;
}

bool CsvReader::next_field(std::string_view& field) {
    if (!in_record_) return false;
    const char* d = data_.data();
    const size_t n = data_.size();
    const size_t field_start = pos_;
    // Whether the field is known to be ASCII alone, noted on the way through an unquoted field; only
    // other fields are checked as UTF-8 (a quoted one is gathered in pieces, so the check reads it).
    bool ascii = true;
    if (pos_ < n && d[pos_] == '"') {
        unescaped_.clear();
        ++pos_;
        for (;;) {
            const void* q = pos_ < n ? std::memchr(d + pos_, '"', n - pos_) : nullptr;
            const size_t end = q ? static_cast<size_t>(static_cast<const char*>(q) - d) : n;
            for (size_t k = pos_; k < end; ++k) {
                if (d[k] == '\n')
                    ++line_;
                else if (d[k] == '\r' && !(k + 1 < end && d[k + 1] == '\n'))
                    ++line_;
            }
            unescaped_.append(d + pos_, end - pos_);
            pos_ = end;
            if (pos_ >= n) break;
            ++pos_;  // the quote
            if (pos_ < n && d[pos_] == '"') {
                unescaped_.push_back('"');
                ++pos_;
                continue;
            }
            break;
        }
        // Text after the closing quote belongs to the field as written.
        while (pos_ < n && d[pos_] != delimiter_ && d[pos_] != '\n' && d[pos_] != '\r') unescaped_.push_back(d[pos_++]);
        field = unescaped_;
        ascii = false;
    } else {
        uint64_t seen = 0;
        bool found = false;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time to the first that ends the field, gathered to tell whether any
            // lies outside ASCII.
            constexpr uint64_t ones = 0x0101010101010101, highs = ones * 0x80;
            auto zero_bytes = [](uint64_t w) { return (w - ones) & ~w & highs; };
            const uint64_t delimiters = ones * static_cast<unsigned char>(delimiter_);
            for (; pos_ + 8 <= n; pos_ += 8) {
                uint64_t word;
                std::memcpy(&word, d + pos_, 8);
                seen |= word;
                const uint64_t ends =
                    zero_bytes(word ^ delimiters) | zero_bytes(word ^ (ones * '\n')) | zero_bytes(word ^ (ones * '\r'));
                if (ends) {
                    // Bytes of the next field join these: any byte outside ASCII sends the field to
                    // the exact check, which finds it valid when it is.
                    pos_ += static_cast<size_t>(std::countr_zero(ends) / 8);
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            for (; pos_ < n && !ends_field_[static_cast<unsigned char>(d[pos_])]; ++pos_)
                seen |= static_cast<unsigned char>(d[pos_]);
        }
        field = std::string_view(d + field_start, pos_ - field_start);
        ascii = (seen & 0x8080808080808080) == 0;
    }
    if (pos_ < n && d[pos_] == delimiter_) {
        ++pos_;
        // A delimiter at the end of the record leaves one more, empty field, which the next call reads.
    } else {
        in_record_ = false;
        if (pos_ < n) {
            if (d[pos_] == '\r' && pos_ + 1 < n && d[pos_ + 1] == '\n') ++pos_;
            ++pos_;
            ++line_;
        }
    }
    // Text written in ASCII alone is valid UTF-8; only other text is checked.
    if (!ascii) {
        const size_t valid = wire::valid_utf8_prefix(field);
        if (valid != field.size()) {
            throw TableError("CSV parse error: record " + std::to_string(record_ - 1) + " (line " +
                             std::to_string(record_line_) + ", field: " + std::to_string(field_) +
                             ", byte: " + std::to_string(record_start_) + "): invalid utf-8: invalid UTF-8 in field " +
                             std::to_string(field_) + " near byte index " + std::to_string(valid));
        }
    }
    ++field_;
    return true;
}

}  // namespace zarvo::tabular
