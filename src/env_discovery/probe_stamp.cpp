/*
 * Captures what a probe's answer depends on as values that can be compared for equality later:
 * file and folder stamps from stat, and the import variables as one text. `split_import_folders`
 * takes the folder list off the front of a probe's output, giving the paths that `folder_stamp`
 * can stamp. `unsettled_since` then tells whether such a stamp is too recent to rely on.
 */
#include "env_discovery/probe_stamp.hpp"

#include "env_discovery/paths.hpp"
#include "wire/utf8.hpp"

#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>

namespace zarvo::env_discovery {
namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A file of fewer than two bytes also counts as a script, so `interpreter_stamp` gives none for
// it.
bool starts_with_shebang(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // unreadable: not worth remembering
    std::array<char, 2> head{};
    const ssize_t n = ::read(fd, head.data(), head.size());
    ::close(fd);
    return n != 2 || (head[0] == '#' && head[1] == '!');
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
    if (!wire::is_valid_utf8(path)) return std::nullopt;
    const std::string resolved = canonical_or_self(path);
    struct stat info {};
    // The resolved path is checked again because a valid link name can lead to an invalid one. The
    // JSON parser rejects invalid UTF-8, so one such path would make a whole saved file
    // unreadable.
    if (!wire::is_valid_utf8(resolved) || ::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{resolved, static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim)};
}

std::optional<FileStamp> interpreter_stamp(const std::string& interpreter) {
    auto stamp = file_stamp(interpreter);
    if (!stamp || starts_with_shebang(stamp->path)) return std::nullopt;
    return stamp;
}

FolderStamp folder_stamp(std::string path) {
    struct stat info {};
    std::optional<std::int64_t> mtime;
    // Any failure of stat, not just a missing folder, leaves the time empty.
    if (::stat(path.c_str(), &info) == 0) mtime = nanoseconds(info.st_mtim);
    return FolderStamp{std::move(path), mtime};
}

std::int64_t wall_clock_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool unsettled_since(const FolderStamp& stamp, std::int64_t started_ns) {
    constexpr std::int64_t unsettled_ns = 1'000'000'000;
    // For a start at 10 s the limit is 9 s: a change at exactly 9 s is unsettled, one a nanosecond
    // earlier is settled. A folder without a time is never unsettled.
    return stamp.mtime_ns && *stamp.mtime_ns >= started_ns - unsettled_ns;
}

// The text is compared whole, so changing the names or their order makes kept answers stale,
// except versions. A variable without a value has no "=", which keeps it apart from an empty one.
std::string import_environment() {
    std::string text;
    for (const char* name :
         {"PYTHONPATH", "PYTHONHOME", "PYTHONUSERBASE", "PYTHONNOUSERSITE", "PYTHONSAFEPATH", "HOME"}) {
        text += name;
        if (auto value = environment_variable(name)) {
            text += '=';
            text += wire::utf8_lossy(*value);
        }
        text += '\n';
    }
    return text;
}

std::optional<std::pair<std::vector<std::string>, std::string>> split_import_folders(std::string_view stdout_text) {
    // JSON escapes line breaks inside strings, so the first one ends the list: `["/a"]`, a line
    // break and "yes" give the folder "/a" and the rest "yes".
    const std::size_t end = stdout_text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    boost::system::error_code ec;
    const boost::json::value line = boost::json::parse(stdout_text.substr(0, end), ec);
    if (ec || !line.is_array()) return std::nullopt;
    std::vector<std::string> folders;
    for (const auto& element : line.as_array()) {
        if (!element.is_string()) return std::nullopt;
        std::string folder(element.as_string());
        if (!folder.starts_with('/') || !wire::is_valid_utf8(folder)) return std::nullopt;
        folders.push_back(std::move(folder));
    }
    return std::pair{std::move(folders), std::string(stdout_text.substr(end + 1))};
}

}  // namespace zarvo::env_discovery
