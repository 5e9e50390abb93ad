/*
 * Opens a path and judges the open descriptor with fstat, so the file checked is the file read
 * even if the path is replaced meanwhile. `read_regular_file` chains this with `read_rest`, which
 * reads until end of file instead of relying on the recorded size.
 */
#include "runtime/regular_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::runtime {

std::string RegularFile::reason() const { return error != 0 ? std::strerror(error) : "not a regular file"; }

RegularFile open_regular_file(const std::filesystem::path& path, int extra_flags) {
    RegularFile file;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags));
    if (!file.fd) {
        file.error = errno;
        return file;
    }
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
        // Saved before the reset below, whose close may change errno.
        file.error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        file.error = EISDIR;
    } else if (S_ISREG(info.st_mode)) {
        file.size = static_cast<std::uint64_t>(info.st_size);
        // Reads of a regular file ignore the flag; it goes so that nothing downstream meets EAGAIN.
        if (int flags = ::fcntl(file.fd.get(), F_GETFL); flags >= 0)
            ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        return file;
    }
    // A pipe, device or socket gets here with error still 0, which `reason` words as "not a
    // regular file".
    file.fd.reset();
    return file;
}

ReadEnd read_rest(int fd, std::string& out, std::uint64_t limit) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadEnd::failed;
        if (n == 0) return ReadEnd::whole;
        // Tested before appending: `out` keeps the earlier chunks but not this one, although the
        // descriptor has already moved past it.
        if (out.size() + static_cast<std::uint64_t>(n) > limit) return ReadEnd::too_large;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
    RegularFile file = open_regular_file(path);
    if (!file.fd) return std::nullopt;
    std::string content;
    if (read_rest(file.fd.get(), content) != ReadEnd::whole) return std::nullopt;
    return content;
}

}  // namespace zarvo::runtime
