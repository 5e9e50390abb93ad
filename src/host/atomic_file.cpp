#include "host/atomic_file.hpp"

#include "runtime/regular_file.hpp"
#include "host/secret.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::host {
namespace {

/// "<what>: <step>: <the system's reason>".
std::runtime_error failure(const std::string& what, const char* step, int error) {
    return std::runtime_error(what + ": " + step + ": " + std::strerror(error));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

/// What becomes of an entry that already has the name the new file takes.
enum class Taken { replace, refuse };

/// Gives `temporary` the name `path` in one step. Answers 0 or the system's error.
int take_name(const std::filesystem::path& temporary, const std::filesystem::path& path, Taken taken) {
    if (taken == Taken::replace) return ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without the no-replace flag still makes a hard link only under a free name.
    if (::link(temporary.c_str(), path.c_str()) != 0) return errno;
    ::unlink(temporary.c_str());
    return 0;
}

/// Fills a fresh temporary file beside `path` with `fill` (false and errno on failure), gives it
/// `mode` (or the bits of the file it replaces), flushes it and gives it the name `path`.
void write_atomically(const std::filesystem::path& path, const std::string& what, Taken taken,
                      std::optional<mode_t> mode, const std::function<const char*(int fd)>& fill) {
    const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
    // Renaming over a file needs no right to the file itself, so a file its owner marked read-only,
    // or one this user may not write, refuses here as writing into it in place would.
    struct stat target {};
    if (taken == Taken::replace && ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
        ((target.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
        throw failure(what, "replace", EACCES);
    const std::filesystem::path temporary =
        dir / ("." + path.filename().string() + "." + fresh_secret().substr(0, 16) + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw failure(what, "create temporary file", errno);

    auto abandon = [&](const char* step) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return failure(what, step, error);
    };
    struct stat existing {};
    if (!mode && taken == Taken::replace && ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    if (mode && ::fchmod(fd, *mode) != 0) throw abandon("keep permissions");
    if (const char* step = fill(fd)) throw abandon(step);
    if (::fsync(fd) != 0) throw abandon("flush");
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) throw abandon("close");
    if (int error = take_name(temporary, path, taken); error == EEXIST && taken == Taken::refuse) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(what + ": an entry already exists at " + path.string());
    } else if (error != 0) {
        errno = error;
        throw abandon(taken == Taken::replace ? "replace" : "create");
    }
    // The new name itself reaches the disk with the directory.
    if (int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

void write_text_atomically(const std::filesystem::path& path, std::string_view contents, Taken taken) {
    write_atomically(path, "failed to write file at path: " + path.string(), taken, std::nullopt,
                     [&](int fd) { return write_all(fd, contents) ? nullptr : "write"; });
}

void copy_atomically(const std::filesystem::path& from, const std::filesystem::path& to, Taken taken) {
    const std::string what = "failed to copy file from path: " + from.string() + " to " + to.string();
    runtime::RegularFile source = runtime::open_regular_file(from);
    if (!source.fd) throw std::runtime_error(what + ": open: " + source.reason());
    struct stat info {};
    if (::fstat(source.fd.get(), &info) != 0) throw failure(what, "open", errno);
    write_atomically(to, what, taken, info.st_mode & 07777, [&](int fd) -> const char* {
        char buffer[1 << 16];
        while (true) {
            ssize_t n = ::read(source.fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "read";
            if (n == 0) return nullptr;
            if (!write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return "write";
        }
    });
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    write_text_atomically(path, contents, Taken::replace);
}

void create_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    write_text_atomically(path, contents, Taken::refuse);
}

void copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to) {
    copy_atomically(from, to, Taken::replace);
}

void copy_new_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to) {
    copy_atomically(from, to, Taken::refuse);
}

}  // namespace zarvo::host
