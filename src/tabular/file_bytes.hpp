#pragma once

#include <string>
#include <string_view>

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

 private:
  void* map_ = nullptr;
  size_t map_size_ = 0;
  std::string read_;
  std::string_view view_;
};

}  // namespace zarvo::tabular
