/*
 * Reads a file into one string in chunks of 64 KiB, closing the descriptor on every exit it
 * handles itself and turning a failed open or read into a TableError.
 */
#include "tabular/os_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tabular/types.hpp"

namespace zarvo::tabular {

std::string read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TableError(os_error_text(errno));
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw TableError(os_error_text(EISDIR));
    }
    // The reported size only sizes the buffer: reading goes on to end of file, so a file reporting
    // 0 bytes still comes back whole.
    if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close() may overwrite errno, so the read's error is saved first.
            const int error = errno;
            ::close(fd);
            throw TableError(os_error_text(error));
        }
        if (n == 0) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace zarvo::tabular
