/*
 * Opens one file, reads it in chunks and records the matching lines with their numbers and
 * columns. UTF-16 content is transcoded in memory and goes through run, a small file is read up
 * front and goes through run_whole, and a larger one goes through run as it is read. Both cut the
 * bytes into regions of whole lines for search_region, which hands matching lines to
 * record_match_line. Buffer, scratch and line count belong to the searcher, so it serves one file
 * at a time. An error empties the result; binary data or a reached cap keeps what was found.
 */
#include "fs_search/line_searcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fs_search/byte_search.hpp"
#include "fs_search/text_decoding.hpp"
#include "fs_search/unicode_text.hpp"
#include "wire/utf8.hpp"

namespace zarvo::fs_search {
namespace {

constexpr std::size_t initial_capacity = 64 * 1024;
constexpr std::uint64_t small_file = initial_capacity - 8;

// Closes the descriptor on each way out of search, exceptions included. Not copyable, as a copy
// would close it a second time.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

ssize_t read_some(int fd, char* dst, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, dst, n);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Repeats short reads until n bytes or the end of the file, so a byte-order mark is not cut in
// two. An error discards the count read so far.
ssize_t read_full(int fd, char* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read_some(fd, dst + got, n - got);
        if (r < 0) return r;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

// Where the searched bytes come from: the file itself, or its transcoded UTF-16 content.
struct LineSearcher::Source {
    int fd = -1;
    std::uint64_t known_size = 0;  // from fstat; reads stop there when it is not zero
    std::uint64_t consumed = 0;
    std::string decoded;
    std::size_t decoded_pos = 0;
    bool from_memory = false;

    ssize_t read(char* dst, std::size_t n) {
        if (from_memory) {
            const std::size_t take = std::min(n, decoded.size() - decoded_pos);
            std::memcpy(dst, decoded.data() + decoded_pos, take);
            decoded_pos += take;
            return static_cast<ssize_t>(take);
        }
        // Ends a file that grows while it is searched: once the size seen at opening has been
        // consumed, no further read is made, though the last one may have gone past it.
        if (known_size != 0 && consumed >= known_size) return 0;
        const ssize_t r = read_some(fd, dst, n);
        if (r > 0) consumed += static_cast<std::uint64_t>(r);
        return r;
    }
};

LineSearcher::LineSearcher() : buffer_(initial_capacity) {}

std::vector<LineMatch> LineSearcher::search(const ContentMatcher& matcher, const std::string& path, std::uint32_t cap) {
    std::vector<LineMatch> out;
    // Non-blocking and no links: a FIFO or device swapped in after the walk never stalls us.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return out;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;

    Source source;
    source.fd = fd.get();
    source.known_size = static_cast<std::uint64_t>(st.st_size);
    // A file that fits the first buffer is read in one call; the reads the general scheme
    // would make are then replayed over the bytes in memory.
    const bool whole = source.known_size < small_file;
    std::size_t got = 0;
    if (whole) {
        // A short read is followed by another until the reported size is reached, the file ends or
        // the buffer is full. With a reported size of 0, the first read is also the last.
        for (;;) {
            const ssize_t r = read_some(fd.get(), buffer_.data() + got, buffer_.size() - got);
            if (r < 0) return out;
            got += static_cast<std::size_t>(r);
            if (r == 0 || got >= source.known_size || got == buffer_.size()) break;
        }
    } else {
        const ssize_t h = read_full(fd.get(), buffer_.data(), 3);
        if (h < 0) return out;
        got = static_cast<std::size_t>(h);
    }
    source.consumed = got;
    const std::string_view first(buffer_.data(), std::min<std::size_t>(got, 3));
    const ByteOrderMark bom = sniff_bom(first);
    try {
        if (bom == ByteOrderMark::utf16le || bom == ByteOrderMark::utf16be) {
            // The bytes already read go past the two-byte mark, so raw must begin with them: for a
            // large file that is one byte, 3 minus 2, and the loop adds the rest.
            std::string raw(buffer_.data() + 2, got - 2);
            std::vector<char> chunk(1 << 16);
            for (;;) {
                const ssize_t r = whole ? 0 : read_some(fd.get(), chunk.data(), chunk.size());
                if (r < 0) return out;
                if (r == 0) break;
                raw.append(chunk.data(), static_cast<std::size_t>(r));
            }
            source.decoded = utf16_to_utf8(raw, bom == ByteOrderMark::utf16be);
            source.from_memory = true;
            if (!run(matcher, source, {}, cap, out)) out.clear();
            return out;
        }
        if (whole) {
            const std::size_t skip = bom_length(bom);
            const std::string_view data(buffer_.data() + skip, got - skip);
            // Without a mark the first replayed read is 3 bytes long; with one, the mark was that
            // read, and all that follows it counts as a single read.
            if (!run_whole(matcher, data, bom == ByteOrderMark::none ? 3 : data.size(), cap, out)) out.clear();
            return out;
        }
        const std::string_view head = bom == ByteOrderMark::none ? first : std::string_view{};
        if (!run(matcher, source, head, cap, out)) out.clear();
    } catch (const MatchFailure&) {
        out.clear();
    }
    return out;
}

bool LineSearcher::run(const ContentMatcher& matcher, Source& source, std::string_view head, std::uint32_t cap,
                       std::vector<LineMatch>& out) {
    lines_before_ = 0;
    // Starts at 64 KiB for each file even when buffer_ has grown for an earlier one, so that the
    // read sizes, and with them the place where a NUL byte ends the search, do not depend on the
    // files before.
    std::size_t capacity = initial_capacity;
    std::size_t begin = 0;  // start of the bytes not yet searched (a partial line)
    std::size_t end = 0;
    bool head_pending = !head.empty();
    if (head_pending) std::memmove(buffer_.data(), head.data(), head.size());
    for (;;) {
        std::size_t fresh_at = end;
        std::size_t fresh = 0;
        if (head_pending) {
            head_pending = false;
            fresh = head.size();
        } else {
            if (begin > 0) {
                std::memmove(buffer_.data(), buffer_.data() + begin, end - begin);
                end -= begin;
                begin = 0;
                fresh_at = end;
            }
            // A full buffer here holds one unfinished line; the capacity goes from 65536 to 196608
            // bytes. Without this the read would ask for 0 bytes, and its result of 0 would pass
            // for the end of the file.
            if (end == capacity) {
                capacity += 2 * capacity;
                if (buffer_.size() < capacity) buffer_.resize(capacity);
            }
            const ssize_t r = source.read(buffer_.data() + end, capacity - end);
            if (r < 0) return false;
            fresh = static_cast<std::size_t>(r);
        }
        if (fresh == 0) {
            if (end > begin)
                return search_region(matcher, {buffer_.data() + begin, end - begin}, true, cap, out) !=
                       LineVerdict::error;
            return true;
        }
        end = fresh_at + fresh;
        const char* fresh_bytes = buffer_.data() + fresh_at;
        if (std::memchr(fresh_bytes, '\0', fresh) != nullptr) return true;  // binary: keep what was found
        // Looking at the fresh bytes is enough, as the partial line before them holds no line
        // feed.
        const void* nl = ::memrchr(fresh_bytes, '\n', fresh);
        if (nl == nullptr) continue;
        const std::size_t lines_end = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1;
        const LineVerdict v = search_region(matcher, {buffer_.data() + begin, lines_end - begin}, false, cap, out);
        if (v == LineVerdict::error) return false;
        if (v == LineVerdict::stop) return true;
        begin = lines_end;
    }
}

bool LineSearcher::run_whole(const ContentMatcher& matcher, std::string_view data, std::size_t first_read,
                             std::uint32_t cap, std::vector<LineMatch>& out) {
    lines_before_ = 0;
    std::size_t begin = 0;
    // Each read is a pair of start and end offsets. Take the six bytes "a", line feed, "b", NUL,
    // "c", line feed and a first read of 3: the line "a" is searched after the first read, then
    // bytes 3 to 5 bring the NUL, so "b" is not searched and a match in "a" stays.
    const std::size_t reads[2][2] = {{0, std::min(first_read, data.size())},
                                     {std::min(first_read, data.size()), data.size()}};
    for (const auto& r : reads) {
        if (r[0] == r[1]) continue;
        const char* fresh = data.data() + r[0];
        if (std::memchr(fresh, '\0', r[1] - r[0]) != nullptr) return true;  // binary: keep what was found
        const void* nl = ::memrchr(fresh, '\n', r[1] - r[0]);
        if (nl == nullptr) continue;
        const std::size_t lines_end = static_cast<std::size_t>(static_cast<const char*>(nl) - data.data()) + 1;
        const LineVerdict v = search_region(matcher, data.substr(begin, lines_end - begin), false, cap, out);
        if (v != LineVerdict::proceed) return v != LineVerdict::error;
        begin = lines_end;
    }
    if (begin == data.size()) return true;
    return search_region(matcher, data.substr(begin), true, cap, out) != LineVerdict::error;
}

LineVerdict LineSearcher::search_region(const ContentMatcher& matcher, std::string_view hay, bool last,
                                        std::uint32_t cap, std::vector<LineMatch>& out) {
    const bool per_line = matcher.scan_mode() == ContentMatcher::ScanMode::per_line;
    std::size_t pos = 0;
    std::size_t counted = 0;
    while (pos < hay.size()) {
        bool confirmed = false;
        // In per_line mode each line is a candidate. Otherwise next_candidate jumps ahead, and the
        // line around the position it returns is worked out and, unless confirmed, tested.
        const std::size_t cand = per_line ? pos : matcher.next_candidate(hay, pos, scratch_, confirmed);
        if (cand == std::string_view::npos) break;
        // A match at the very end after a line feed starts no line of this stretch.
        if (cand >= hay.size() && hay.back() == '\n') break;
        // With pos 0 and a candidate at 4 in "ab", line feed, "cd", line feed, the line starts at
        // 3 and ends at 5, and the next one begins at 6.
        std::size_t line_start = pos;
        if (cand > pos)
            if (const void* p = ::memrchr(hay.data() + pos, '\n', cand - pos))
                line_start = static_cast<std::size_t>(static_cast<const char*>(p) - hay.data()) + 1;
        const std::size_t from = std::min(cand, hay.size());
        const void* nl = std::memchr(hay.data() + from, '\n', hay.size() - from);
        const std::size_t line_end =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - hay.data()) : hay.size();
        const std::size_t next = nl ? line_end + 1 : hay.size();
        if (!confirmed && !matcher.line_matches(hay.substr(line_start, line_end - line_start), scratch_)) {
            pos = next;
            continue;
        }
        // Line feeds are counted only when a line matches, from where the last count stopped, so
        // none is counted twice. The matching line's own line feed is left for the next count.
        lines_before_ += count_line_feeds(hay.substr(counted, line_start - counted));
        counted = line_start;
        const LineVerdict v = record_match_line(matcher, scratch_, hay.substr(line_start, next - line_start),
                                                lines_before_ + 1, cap, out);
        if (v != LineVerdict::proceed) return v;
        pos = next;
    }
    if (!last) lines_before_ += count_line_feeds(hay.substr(counted));
    return LineVerdict::proceed;
}

std::vector<LineMatch> search_file(LineSearcher& searcher, const ContentMatcher& matcher, const std::string& path,
                                   std::uint32_t cap) {
    return searcher.search(matcher, path, cap);
}

LineVerdict record_match_line(const ContentMatcher& matcher, MatchScratch& scratch, std::string_view line,
                              std::uint64_t line_number, std::uint32_t cap, std::vector<LineMatch>& out) {
    if (!wire::is_valid_utf8(line)) return LineVerdict::error;
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    LineMatch m;
    m.lineNumber = static_cast<std::uint32_t>(line_number);
    m.lineText = std::string(text);
    // Matched with its terminator, while the columns are counted in the text without it. The max
    // covers a match whose end lies before its start; when no match is found, the columns are not
    // set here.
    if (const auto found = matcher.first_match(line, scratch)) {
        m.colStart = char_column(text, found->first);
        m.colEnd = char_column(text, std::max(found->first, found->second));
    }
    out.push_back(std::move(m));
    // Tested after the line is added, so a cap of 0 still yields one line.
    return out.size() >= cap ? LineVerdict::stop : LineVerdict::proceed;
}

}  // namespace zarvo::fs_search
