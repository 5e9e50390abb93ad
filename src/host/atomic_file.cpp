#include "host/atomic_file.hpp"

#include "host/secret.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::host {
namespace {

std::runtime_error failure(const std::filesystem::path& path, const char* step, int error) {
    return std::runtime_error("failed to write file at path: " + path.string() + ": " + step + ": " +
                              std::strerror(error));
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

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
    const std::filesystem::path temporary = dir / ("." + path.filename().string() + "." + fresh_secret().substr(0, 16) + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw failure(path, "create temporary file", errno);

    auto abandon = [&](const char* step) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return failure(path, step, error);
    };
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd, existing.st_mode & 07777) != 0) {
        throw abandon("keep permissions");
    }
    if (!write_all(fd, contents)) throw abandon("write");
    if (::fsync(fd) != 0) throw abandon("flush");
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) throw abandon("close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw abandon("replace");
    // The rename itself reaches the disk with the directory.
    if (int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

}  // namespace zarvo::host
