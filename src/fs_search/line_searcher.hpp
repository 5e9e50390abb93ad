#pragma once
// Searching one file for matching lines. Reading follows one fixed scheme so that where
// binary data cuts a file short is predictable: the first read takes the three bytes that
// may hold a byte-order mark, later reads fill a 64 KiB buffer (grown threefold for a line
// that does not fit); a read that brings a NUL byte ends the file without searching the
// lines of that read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs_search/content_matcher.hpp"
#include "fs_search/types.hpp"

namespace zarvo::fs_search {

enum class LineVerdict { proceed, stop, error };

/// One walker thread's searcher: its read buffer and its matching state, reused per file.
class LineSearcher {
public:
    LineSearcher();

    /// The matching lines of the file at `path`, at most max(cap, 1); empty when the file
    /// cannot be opened, is not a regular file, fails to read, or has a matching line that
    /// is not UTF-8.
    std::vector<LineMatch> search(const ContentMatcher& matcher, const std::string& path, std::uint32_t cap);

    MatchScratch& scratch() { return scratch_; }

private:
    struct Source;
    bool run(const ContentMatcher& matcher, Source& source, std::string_view head, std::uint32_t cap,
             std::vector<LineMatch>& out);
    bool run_whole(const ContentMatcher& matcher, std::string_view data, std::size_t first_read, std::uint32_t cap,
                   std::vector<LineMatch>& out);
    LineVerdict search_region(const ContentMatcher& matcher, std::string_view hay, bool last, std::uint32_t cap,
                              std::vector<LineMatch>& out);

    std::vector<char> buffer_;
    MatchScratch scratch_;
    std::uint64_t lines_before_ = 0;  // line feeds before the current region
};

/// Runs the thread's searcher over one file under a cap.
std::vector<LineMatch> search_file(LineSearcher& searcher, const ContentMatcher& matcher, const std::string& path,
                                   std::uint32_t cap);

/// Records one matching line (terminator included) with its 1-based number: error when it
/// is not UTF-8, stop once `out` holds `cap` lines.
LineVerdict record_match_line(const ContentMatcher& matcher, MatchScratch& scratch, std::string_view line,
                              std::uint64_t line_number, std::uint32_t cap, std::vector<LineMatch>& out);

}  // namespace zarvo::fs_search
