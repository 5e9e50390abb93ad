#pragma once

#include <cstddef>

namespace zarvo::tabular {

/// Keeps a read-only mapping of a file from ending the process. Another program may cut the file
/// short while it is read, and a disk may fail to give a page: either way a read of the mapping
/// raises SIGBUS, whose default ends the whole application with every tab and kernel in it. While
/// a guard is held, such a page reads as zeros instead, and the guard says so (`spoiled`): what
/// was read from the mapping since it was made may hold those zeros and is not to be used.
class MappingGuard {
public:
    /// Guards [start, start + size); `held` is false when there was no room to guard it (many
    /// files mapped at once), and the mapping is then not to be read.
    MappingGuard(const void* start, std::size_t size);
    ~MappingGuard();
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    bool held() const { return slot_ >= 0; }
    /// Whether some page of the mapping could not be read and was read as zeros.
    bool spoiled() const;

private:
    int slot_ = -1;
};

}  // namespace zarvo::tabular
