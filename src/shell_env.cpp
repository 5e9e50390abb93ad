/*
 * Joins the directories of PATH, the PATH files and the candidates, in that order, into one
 * colon-separated text. The overload without arguments gathers the sources from the process and
 * the machine; the other does the splitting, filtering and joining. Entries pass through a
 * `SeedList`, so the first spelling of a directory keeps its place and later equals are dropped. A
 * file that cannot be read or a candidate that is no directory is skipped without an error.
 * Nothing is kept between calls: the environment and the disk are read anew.
 */
#include "shell_env.hpp"

#include "wire/utf8.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zarvo {
namespace {

// A path cut for comparison only. The parts view into the text given to `components_of`, which
// must outlive them.
struct Components {
    bool absolute = false;
    std::vector<std::string_view> parts;
    bool operator==(const Components&) const = default;
};

// Splits purely by text: "/usr//bin/./" gives absolute with {usr, bin}, the same as "/usr/bin",
// while "./a" keeps {., a} and so differs from "a". ".." stays a component, as resolving it would
// need the file system.
Components components_of(std::string_view path) {
    Components result;
    result.absolute = !path.empty() && path.front() == '/';
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // A leading "." of a relative path is a component of its own; everywhere else it vanishes.
        bool leading_dot = !result.absolute && start == 0 && part == ".";
        if (!part.empty() && (part != "." || leading_dot)) result.parts.push_back(part);
        start = end + 1;
    }
    return result;
}

// The ordered entries of the seed; a new entry equal to an earlier one is dropped.
class SeedList {
public:
    void add(std::string entry) {
        // Empty entries come from "a::b" in PATH or from blank lines in a file.
        if (entry.empty()) return;
        Components key = components_of(entry);
        for (const auto& existing : keys_) {
            if (existing == key) return;
        }
        entries_.push_back(std::move(entry));
        // Keys view into the stored strings; a deque never moves its elements on push_back.
        keys_.push_back(components_of(entries_.back()));
    }
    const std::deque<std::string>& entries() const { return entries_; }

private:
    std::deque<std::string> entries_;
    std::vector<Components> keys_;
};

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<std::string> read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

// Decodes the valid UTF-8 sequence that starts at `i`.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the text is read as its lead byte alone, which keeps the
    // loop below in bounds.
    if (i + extra >= text.size()) extra = 0;
    // The mask strips the length bits of the lead byte. For E3 80 80, `extra` is 2 and the mask
    // 0x0F, leaving 3; two shifts by six bits then give U+3000.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    length = extra + 1;
    return c;
}

}  // namespace

bool same_path_components(std::string_view a, std::string_view b) { return components_of(a) == components_of(b); }

std::optional<std::filesystem::path> home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` answers -1 when it has no limit to report, hence the fixed size instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        // `pw_dir` points into `buffer`, so the path must copy it before this function returns.
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

SeedSources seed_sources() {
    SeedSources sources;
    if (const char* path = std::getenv("PATH")) sources.inherited_path = path;
    sources.files.emplace_back("/etc/paths");
    std::error_code ec;
    // With `ec` given, a missing directory yields an error code instead of an exception, and the
    // loop below does not run.
    std::filesystem::directory_iterator it("/etc/paths.d", ec), end;
    for (; !ec && it != end; it.increment(ec)) sources.files.push_back(it->path());
    sources.candidates = {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin"};
    if (auto home = home_directory()) {
        sources.candidates.push_back(*home / ".local" / "bin");
        sources.candidates.push_back(*home / ".cargo" / "bin");
    }
    return sources;
}

std::string build_seed_path(const SeedSources& sources) {
    SeedList list;
    if (sources.inherited_path) {
        std::string_view raw = *sources.inherited_path;
        std::size_t start = 0;
        // `<=` lets the text after the last colon, even an empty one, take its turn; `start` then
        // becomes size + 1 and ends the loop.
        while (start <= raw.size()) {
            std::size_t end = raw.find(':', start);
            if (end == std::string_view::npos) end = raw.size();
            list.add(std::string(raw.substr(start, end - start)));
            start = end + 1;
        }
    }
    for (const auto& file : sources.files) {
        auto text = read_whole(file);
        // Checked before trimming, which relies on valid UTF-8; one bad byte drops the whole file.
        if (!text || !wire::is_valid_utf8(*text)) continue;
        std::string_view rest = *text;
        while (true) {
            std::size_t end = rest.find('\n');
            // On the last line `end` is `npos`, so `substr` takes all that is left. Trimming also
            // removes the carriage return of a CRLF line.
            list.add(std::string(trim_unicode_space(rest.substr(0, end))));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    for (const auto& candidate : sources.candidates) {
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) list.add(candidate.string());
    }

    std::string joined;
    for (const auto& entry : list.entries()) {
        // Pieces of PATH were split at colons, so such an entry comes from a file or a candidate.
        if (entry.find(':') != std::string::npos) {
            // An entry that holds the separator cannot be joined; fall back to PATH as it came.
            if (sources.inherited_path && wire::is_valid_utf8(*sources.inherited_path)) {
                return *sources.inherited_path;
            }
            return {};
        }
        if (!joined.empty()) joined.push_back(':');
        joined += entry;
    }
    // PATH entries were taken as raw bytes and may not be UTF-8.
    return wire::utf8_lossy(joined);
}

std::string build_seed_path() { return build_seed_path(seed_sources()); }

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 1;
        if (!is_unicode_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes (10xxxxxx) to the character's first byte: in 61 E3 80
        // 80 it goes from index 3 to 1, finds U+3000 and leaves just the "a".
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t length = 1;
        if (!is_unicode_space(decode_at(text, start, length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zarvo
