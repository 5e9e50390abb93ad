#pragma once
// The records the workspace searches answer with, and the options the frontend sends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::fs_search {

/// One file or directory found by name.
struct FileHit {
  std::string path;  // absolute when the root is
  std::string rel;   // relative to the search root, for display
  std::string name;  // last component only
  bool isDir = false;
};

/// The answer of the file-name search: hits in walk order.
struct FileSearchResult {
  std::vector<FileHit> hits;
  bool truncated = false;  // the entry budget or the hit limit stopped the walk
};

/// How to search file contents.
struct ContentSearchOptions {
  bool caseSensitive = false;
  bool wholeWord = false;
  bool regex = false;
  std::optional<std::uint32_t> maxResults;  // global cap on matching lines
  std::optional<std::uint32_t> maxPerFile;  // cap on lines reported for one file
};

/// One matching line; columns count Unicode scalar values of lineText.
struct LineMatch {
  std::uint32_t lineNumber = 0;  // 1-based
  std::string lineText;          // without trailing line feeds and carriage returns
  std::uint32_t colStart = 0;
  std::uint32_t colEnd = 0;
};

/// The matching lines of one file, in file order.
struct FileMatches {
  std::string path;
  std::string rel;
  std::vector<LineMatch> matches;
};

/// The answer of the collected content search, files sorted by rel.
struct ContentSearchResult {
  std::vector<FileMatches> files;
  bool truncated = false;
};

/// One message of the streamed search: a file with matches, or the final done.
struct SearchEvent {
  enum class Kind { match, done };
  Kind kind = Kind::done;
  FileMatches file;        // kind match
  bool truncated = false;  // kind done
};

}  // namespace zarvo::fs_search
