#pragma once
// What an interpreter's answer to a probe depends on, in a form that can be compared later: the
// file the interpreter leads to, the folders it imports from, and the variables that move those.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::env_discovery {

/// A file as found on disk: its resolved path, size and modification time.
struct FileStamp {
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

/// A folder's modification time, which changes when an entry is added, removed or renamed in it,
/// or a file's, which changes when it is written; none while it does not exist.
struct FolderStamp {
    std::string path;
    std::optional<std::int64_t> mtime_ns;
    bool operator==(const FolderStamp&) const = default;
};

/// The stamp of the regular file `path` leads to; none when there is none or its path is not valid UTF-8.
std::optional<FileStamp> file_stamp(const std::string& path);

/// The stamp of the file `interpreter` leads to. None when it cannot be read, when its path is not
/// valid UTF-8, or when it is a script: a shim decides what it runs from more than its own file.
std::optional<FileStamp> interpreter_stamp(const std::string& interpreter);

FolderStamp folder_stamp(std::string path);

/// The wall clock, in the nanoseconds of the stamps.
std::int64_t wall_clock_ns();

/// True when `stamp` changed so close to `started_ns` (or after it) that it may have changed while a
/// probe that started then ran, after the probe looked: an answer learned under it is not kept.
/// Wide enough for coarse file-system clocks.
bool unsettled_since(const FolderStamp& stamp, std::int64_t started_ns);

/// The variables that decide where an interpreter imports from (and HOME, which places the user's
/// own site folder), as one text.
std::string import_environment();

/// A Python statement, valid in Python 2 and 3, that prints as one JSON line the folders the
/// interpreter imports from (its `sys.path` and the user's site folder when that is enabled), and
/// what decides that list without being on it: the site folders it would use once they exist, and
/// the two places a virtual environment's `pyvenv.cfg` is read from, whose
/// "include-system-site-packages" adds or takes away the system's packages.
inline constexpr std::string_view import_folders_statement =
    "import sys, json, site, os\n"
    "user = site.getusersitepackages() if getattr(site, 'ENABLE_USER_SITE', False) else ''\n"
    "here = os.path.dirname(os.path.abspath(sys.executable)) if sys.executable else ''\n"
    "more = [os.path.join(d, 'pyvenv.cfg') for d in (here, os.path.dirname(here)) if d]\n"
    "more += list(getattr(site, 'getsitepackages', lambda: [])())\n"
    "sys.stdout.write(json.dumps([p for p in sys.path + [user] + more if p]) + '\\n')\n"
    "sys.stdout.flush()\n";

/// The folders an output of `import_folders_statement` starts with, and the rest of the output;
/// none when its first line is not a list of absolute paths in valid UTF-8.
std::optional<std::pair<std::vector<std::string>, std::string>> split_import_folders(std::string_view stdout_text);

}  // namespace zarvo::env_discovery
