#pragma once
// Whole lines to one file descriptor, from any thread, never interleaved.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>

namespace zarvo::host {

class LineWriter {
public:
    explicit LineWriter(int fd);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    /// Writes `line` and a line feed as one unit, the line from where it lies (a large event is
    /// not copied to append the line feed); false once the reader has gone or, after `stop_waiting`,
    /// once it took no more within the grace given there.
    bool write_line(std::string_view line);

    /// From now on a write waits for the reader to take its line for `grace` at most, in all, from
    /// this call on; a write already waiting is woken to count from here. Quitting calls it, so that
    /// a reader that stopped reading cannot hold the threads the quit has to join.
    void stop_waiting(std::chrono::milliseconds grace);

private:
    /// Until there is room in the pipe (true) or the wait is over (false).
    bool wait_for_room();

    int fd_;
    // A pipe is written through a non-blocking description of its own, so that a full pipe is a
    // wait this writer can end; other outputs (a file, a terminal) are written as they were given.
    int own_fd_ = -1;
    int wake_fd_ = -1;
    std::mutex lock_;
    bool broken_ = false;
    std::atomic<bool> stopping_ = false;
    std::atomic<std::chrono::steady_clock::rep> stop_deadline_ = 0;
};

}  // namespace zarvo::host
