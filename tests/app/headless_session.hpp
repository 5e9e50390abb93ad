#pragma once
// Drives `zarvo --headless` as a child process over its standard input and output, as the
// tests of every command do: send request lines, then wait for the lines that answer them.

#include <boost/json.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::testing {

/// Whether Debian's ipykernel is there to start.
bool has_python_kernel();
/// The kernel offer of that ipykernel, as "connect_kernel" takes it.
boost::json::object python_kernel_offer();

class HeadlessSession {
public:
    /// Starts the binary with `environment` entries ("KEY=VALUE") added to ours; HOME and the XDG
    /// directories point into a fresh temporary directory unless `environment` sets them.
    explicit HeadlessSession(std::vector<std::string> environment = {});
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    const std::filesystem::path& home() const { return home_; }
    int pid() const { return pid_; }

    /// Sends one request line; returns its id.
    int send(const std::string& cmd, boost::json::object args = {});
    /// Sends a raw line as it is.
    void send_line(const std::string& line);
    /// Closes our end of the child's input (end of input shuts the host down).
    void close_input();
    /// Sends `signal_number` to the host process.
    void send_signal(int signal_number);
    /// Whether the host's output pipe, unread by us, is as full as it can get: the host's next
    /// write waits for a reader.
    bool output_is_full() const;

    /// The answer line of request `id` ({"id":…,"ok"|"err":…}); fails the test on timeout.
    boost::json::object answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Sends and waits for the answer.
    boost::json::object call(const std::string& cmd, boost::json::object args = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// The next line, in output order, that `match` accepts; lines passed over stay readable by
    /// the other waits. None on timeout.
    std::optional<boost::json::object> wait_for(const std::function<bool(const boost::json::object&)>& match,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Every output line read so far, in order.
    const std::vector<boost::json::object>& lines() const { return all_; }
    /// The same lines as the text that came, byte for byte.
    const std::vector<std::string>& raw_lines() const { return raw_; }

    /// Waits for the child to exit after its input was closed or a signal; its exit status (-1 on
    /// timeout, 128 + the signal's number when a signal ended it).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// The child's peak resident memory in KiB, as its exit reported it (0 before it exited).
    long peak_memory_kib() const { return peak_memory_kib_; }

private:
    bool read_more(std::chrono::steady_clock::time_point deadline);

    std::filesystem::path dir_;
    std::filesystem::path home_;
    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int next_id_ = 1;
    long peak_memory_kib_ = 0;
    std::string buffer_;
    std::vector<boost::json::object> all_;
    std::vector<std::string> raw_;
    std::deque<boost::json::object> unclaimed_;
};

}  // namespace zarvo::testing
