#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tabular/mapping_guard.hpp"

namespace zarvo::tabular {

/// A whole file's bytes: mapped from the page cache when the file is a regular one (no copy, no
/// freshly zeroed memory), read into memory otherwise. Throws `TableError` with `os_error_text`.
class FileBytes {
public:
    explicit FileBytes(const std::string& path);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::string_view view() const { return view_; }

    /// Lets the mapped pages wholly within bytes [begin, end) leave memory, so that a reader done
    /// with them keeps only the part of a large file it is reading resident. Reading them again
    /// maps them again.
    void release(size_t begin, size_t end) const;

    /// Whether a mapped page could not be read (the file was cut short or the disk failed): it read
    /// as zeros, and what was read is not the file's.
    bool spoiled() const { return guard_ && guard_->spoiled(); }

private:
    std::optional<MappingGuard> guard_;
    void* map_ = nullptr;
    size_t map_size_ = 0;
    std::string read_;
    std::string_view view_;
};

}  // namespace zarvo::tabular
