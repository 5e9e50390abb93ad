#pragma once
// Replacing a file's contents so that a reader, a crash or a full disk never leaves it half
// written: the new contents go to a fresh temporary file beside it, are flushed to the disk, and
// take the file's place in one rename. A symbolic link at the target is replaced, never followed.

#include <filesystem>
#include <string_view>

namespace zarvo::host {

/// Makes `path` hold `contents`. An existing file keeps its permission bits; a new one gets the
/// usual 0666 less the umask. Throws std::runtime_error ("failed to write file at path: ...") and
/// leaves `path` untouched on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view contents);

/// Makes a new file `path` holding `contents`, written as `write_file_atomically` writes, that takes
/// its name only while no entry (a dangling link included) has it: an entry there is never replaced,
/// however late it appeared. Throws std::runtime_error ("failed to write file at path: ...: an entry
/// already exists at ..." when the name is taken) and leaves `path` untouched on failure.
void create_file_atomically(const std::filesystem::path& path, std::string_view contents);

/// Makes `to` a copy of the file `from` leads to (a link at `from` is read through), with the
/// permission bits of `from`. Throws std::runtime_error ("failed to copy file from path: ...") and
/// leaves `to` untouched on failure.
void copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to);

/// Makes a copy as `copy_file_atomically` does, under a name `to` that it takes only while no entry
/// (a dangling link included) has it. Throws std::runtime_error ("...: an entry already exists at
/// ..." when the name is taken) and leaves `to` untouched on failure.
void copy_new_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zarvo::host
