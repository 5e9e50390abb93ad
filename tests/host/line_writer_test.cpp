#include "host/line_writer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using zarvo::host::LineWriter;

// Thread `thread`'s line number `index`: its own name and number, then filler up to `size` bytes,
// so a line cut, joined or swapped with another's shows.
std::string line_of(std::size_t thread, std::size_t index, std::size_t size) {
    std::string line = "t" + std::to_string(thread) + " n" + std::to_string(index) + " ";
    line.append(size > line.size() ? size - line.size() : 0, static_cast<char>('a' + (thread + index) % 26));
    return line;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    void close_write() {
        ::close(write);
        write = -1;
    }
};

// Everything the reader gets up to the end of the pipe, `chunk` bytes a read: a small chunk keeps
// the pipe full, so the writers meet a full pipe over and over.
std::string read_all(int fd, std::size_t chunk) {
    std::string got;
    std::string buffer(chunk, '\0');
    for (ssize_t n; (n = ::read(fd, buffer.data(), chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
}

// Bursts from several threads at once, small lines (handed to whoever is writing) among large ones
// (which wait their turn), into a pipe read quickly or a little at a time: the reader gets every
// line whole, each thread's lines in the order it wrote them, and nothing else.
TEST(LineWriter, BurstsFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    struct Case {
        const char* name;
        std::size_t threads;
        std::size_t lines;
        std::vector<std::size_t> sizes;  // taken in turn, line by line
        std::size_t read_chunk;
    } cases[] = {
        {"small lines, a quick reader", 8, 4'000, {20, 387, 120}, 1 << 20},
        {"small lines, a slow reader", 8, 2'000, {20, 387, 1'000}, 512},
        {"small and large lines, a quick reader", 6, 300, {20, 387, 200'000, 70'000, 64 * 1024}, 1 << 20},
        {"small and large lines, a slow reader", 4, 120, {387, 90'000, 20, 1 << 20}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        ASSERT_GE(pipe.write, 0);
        std::string got;
        std::thread reader([&] { got = read_all(pipe.read, c.read_chunk); });
        {
            LineWriter writer(pipe.write);
            std::latch start(static_cast<std::ptrdiff_t>(c.threads));
            std::vector<std::thread> threads;
            std::vector<std::size_t> refused(c.threads, 0);
            for (std::size_t t = 0; t < c.threads; ++t) {
                threads.emplace_back([&, t] {
                    start.arrive_and_wait();
                    for (std::size_t i = 0; i < c.lines; ++i) {
                        if (!writer.write_line(line_of(t, i, c.sizes[(t + i) % c.sizes.size()]))) ++refused[t];
                    }
                });
            }
            for (auto& thread : threads) thread.join();
            for (std::size_t t = 0; t < c.threads; ++t) EXPECT_EQ(refused[t], 0u) << "thread " << t;
            pipe.close_write();
        }
        reader.join();

        std::vector<std::size_t> next(c.threads, 0);
        std::size_t start = 0;
        std::size_t count = 0;
        for (std::size_t end; (end = got.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
            const std::string line = got.substr(start, end - start);
            const std::size_t thread = std::stoul(line.substr(1));
            ASSERT_LT(thread, c.threads) << line.substr(0, 40);
            const std::size_t index = next[thread]++;
            ASSERT_EQ(line, line_of(thread, index, c.sizes[(thread + index) % c.sizes.size()]))
                << "line " << count << " begins " << line.substr(0, 40);
        }
        EXPECT_EQ(start, got.size()) << "bytes after the last line feed";
        EXPECT_EQ(count, c.threads * c.lines);
        for (std::size_t t = 0; t < c.threads; ++t) EXPECT_EQ(next[t], c.lines) << "thread " << t;
    }
}

// A reader that has gone, or one that stopped reading once the writer stops waiting, fails every
// writer, those holding small lines included, and none of them is left waiting.
TEST(LineWriter, WritersEndWithFalseWhenTheReaderGoesOrStopsReading) {
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        bool reader_closes;
    } cases[] = {
        {"the reader closes its end", true},
        {"the reader keeps its end and reads nothing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        ASSERT_GE(pipe.write, 0);
        LineWriter writer(pipe.write);
        // Fills the pipe, so every writer below meets it full.
        const std::string large(1 << 20, 'x');
        std::vector<std::thread> threads;
        std::vector<int> last_result(6, -1);
        std::latch started(6);
        for (std::size_t t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                started.count_down();
                // Each writes until refused: a line the writer took counts as written until then.
                for (std::size_t i = 0; i < 1'000'000; ++i) {
                    if (!writer.write_line(t % 2 == 0 ? std::string_view(large) : std::string_view("small"))) {
                        last_result[t] = 0;
                        return;
                    }
                }
                last_result[t] = 1;
            });
        }
        started.wait();
        if (c.reader_closes) {
            ::close(pipe.read);
            pipe.read = -1;
        } else {
            writer.stop_waiting(std::chrono::milliseconds(50));
        }
        for (auto& thread : threads) thread.join();
        for (std::size_t t = 0; t < 6; ++t) EXPECT_EQ(last_result[t], 0) << "thread " << t;
        EXPECT_FALSE(writer.write_line("after"));
    }
}

}  // namespace
