#pragma once
// Opening a file to read it without ever waiting in the open: a named pipe (or a device) in a
// file's place would hold the opening thread until a writer came (the window's scheme handlers run
// on its only thread; a locator may run past its deadline). So the open never blocks, and only a
// regular file is kept.

#include "runtime/process_spawn_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zarvo::runtime {

/// A regular file opened for reading, or why it was refused.
struct RegularFile {
    /// Empty when refused.
    UniqueFd fd;
    std::uint64_t size = 0;
    /// When refused: the system's reason (EISDIR for a folder), or 0 for an entry that is there
    /// but is no regular file (a named pipe, a device, a socket).
    int error = 0;

    /// The refusal in words for an error text: the system's, or "not a regular file".
    std::string reason() const;
};

/// Opens the file `path` leads to; `extra_flags` are added to the open's flags (O_NOFOLLOW).
RegularFile open_regular_file(const std::filesystem::path& path, int extra_flags = 0);

/// How reading the rest of a file ended.
enum class ReadEnd { whole, failed, too_large };

/// Appends what is left to read from `fd` to `out`; `failed` leaves the system's reason in errno, and
/// `too_large` comes as soon as `out` would grow past `limit` bytes.
ReadEnd read_rest(int fd, std::string& out, std::uint64_t limit = UINT64_MAX);

/// The whole text of the regular file at `path`; nothing when it is refused or cannot be read.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace zarvo::runtime
