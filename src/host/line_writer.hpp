#pragma once
// Whole lines to one file descriptor, from any thread, never interleaved.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct iovec;

namespace zarvo::host {

class LineWriter {
public:
    explicit LineWriter(int fd);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    /// Writes `line` and a line feed as one unit, the line from where it lies (a large event is
    /// not copied to append the line feed); false once the reader has gone or, after `stop_waiting`,
    /// once it took no more within the grace given there. A small line that comes while another
    /// thread writes a line of its own is handed to that thread, which writes it next, and true is
    /// returned at once.
    bool write_line(std::string_view line);

    /// Writes `lines` in order, each with its line feed, in as few writes as the system allows and
    /// with no other thread's line between them; false as `write_line`.
    bool write_lines(const std::vector<std::string>& lines);

    /// From now on a write waits for the reader to take its line for `grace` at most, in all, from
    /// this call on; a write already waiting is woken to count from here. Quitting calls it, so that
    /// a reader that stopped reading cannot hold the threads the quit has to join.
    void stop_waiting(std::chrono::milliseconds grace);

private:
    /// Writes every part, waiting for room while the pipe is full; false when the output broke.
    bool write_parts(iovec* parts, int count);
    /// Begins this thread's turn at the output (under `lock_`): false once the output broke.
    bool begin_turn();
    /// Ends the turn: writes the lines handed over during it; `written` is how the turn's own
    /// write went, and what is returned.
    bool end_turn(bool written);
    /// Writes `lines`, each with its line feed, in as few writes as the system allows, from where
    /// they lie; false when the output broke.
    bool write_each(const std::vector<std::string>& lines);
    /// Until there is room in the pipe (true) or the wait is over (false).
    bool wait_for_room();

    int fd_;
    // A pipe is written through a non-blocking description of its own, so that a full pipe is a
    // wait this writer can end; other outputs (a file, a terminal) are written as they were given.
    int own_fd_ = -1;
    int wake_fd_ = -1;
    std::mutex lock_;  // held by the thread that writes
    // Held for a few instructions only, never across a system call: a thread that finds another
    // writing leaves its line here instead of sleeping on `lock_` and being woken for it.
    std::mutex handover_lock_;
    bool accepting_ = false;         // a thread writes its own line and takes others' to write next
    bool waiting_for_room_ = false;  // then lines wait on `lock_`: a reader that lags holds its writers
    bool broken_ = false;
    std::vector<std::string> handed_;
    std::size_t handed_bytes_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<std::chrono::steady_clock::rep> stop_deadline_ = 0;
};

}  // namespace zarvo::host
