#pragma once
// Whole lines to one file descriptor, from any thread, never interleaved.

#include <mutex>
#include <string_view>

namespace zarvo::host {

class LineWriter {
public:
    explicit LineWriter(int fd) : fd_(fd) {}
    /// Writes `line` and a line feed as one unit, the line from where it lies (a large event is
    /// not copied to append the line feed); false once the reader has gone.
    bool write_line(std::string_view line);

private:
    int fd_;
    std::mutex lock_;
    bool broken_ = false;
};

}  // namespace zarvo::host
