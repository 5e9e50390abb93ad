#include "tabular/file_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tabular/os_error.hpp"
#include "tabular/types.hpp"

namespace zarvo::tabular {

FileBytes::FileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TableError(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw TableError(os_error_text(EISDIR));
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        // Not populated up front: the pages come in as the reader reaches them and leave behind it.
        void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            guard_.emplace(map, static_cast<size_t>(st.st_size));
            if (guard_->held()) {
                ::madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
                ::close(fd);
                map_ = map;
                map_size_ = static_cast<size_t>(st.st_size);
                view_ = std::string_view(static_cast<const char*>(map), map_size_);
                return;
            }
            guard_.reset();
            ::munmap(map, static_cast<size_t>(st.st_size));
        }
    }
    ::close(fd);
    read_ = read_whole_file(path);
    view_ = read_;
}

void FileBytes::release(size_t begin, size_t end) const {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    begin = (begin + page - 1) / page * page;
    end = std::min(end, map_size_) / page * page;
    if (map_ && begin < end) ::madvise(static_cast<char*>(map_) + begin, end - begin, MADV_DONTNEED);
}

FileBytes::~FileBytes() {
    // Unguarded first: the range may be mapped again for another file as soon as it is let go.
    guard_.reset();
    if (map_) ::munmap(map_, map_size_);
}

}  // namespace zarvo::tabular
