// Driver for bench/terminal/run: times the core's terminal reader on one workload and prints
// one line of "key=value" results.
//   terminal_bench cat PROGRAM       run PROGRAM on a terminal until it exits; wall and CPU time
//   terminal_bench echo COUNT [SHELL] keystroke echo latency, COUNT keystrokes (default shell bash,
//                                    whose readline echoes; dash leaves it to the line discipline)
#include "terminal/manager.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using namespace zarvo::terminal;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes every event as the application's emitter would, and records its count and size (keeping
// 133 MB of base64 would measure the allocator rather than the reader).
struct RecordingSink {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t base64_bytes = 0;
    std::size_t output_events = 0;
    bool exited = false;
    bool wake_on_output = false;  // only the echo run waits for single outputs

    TerminalEventSink sink() {
        return [this](TerminalFrontendEvent event) {
            std::lock_guard lock(mutex);
            if (auto* output = std::get_if<TerminalOutput>(&event)) {
                base64_bytes += output->data.size();
                ++output_events;
                if (!wake_on_output) return;
            } else {
                exited = true;
            }
            cv.notify_all();
        };
    }
    template <class Pred>
    void wait(Pred pred) {
        std::unique_lock lock(mutex);
        cv.wait(lock, pred);
    }
};

int run_cat(const std::string& program) {
    RecordingSink recording;
    TerminalManager manager(recording.sink());
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    manager.spawn(program, std::nullopt, 80, 24);
    recording.wait([&] { return recording.exited; });
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    std::printf("wall=%.3f cpu=%.3f events=%zu base64_bytes=%zu\n", wall, cpu, recording.output_events,
                recording.base64_bytes);
    return 0;
}

int run_echo(int count, const std::string& shell) {
    RecordingSink recording;
    recording.wake_on_output = true;
    TerminalManager manager(recording.sink());
    const auto info = manager.spawn(shell, std::nullopt, 80, 24);
    const auto events_after = [&](std::size_t n) { return [&, n] { return recording.output_events > n; }; };
    recording.wait(events_after(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the prompt settle
    std::vector<double> micros;
    micros.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::size_t before;
        {
            std::lock_guard lock(recording.mutex);
            before = recording.output_events;
        }
        const auto t0 = Clock::now();
        manager.write(info.session_id, "a");
        recording.wait(events_after(before));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        {
            std::lock_guard lock(recording.mutex);
            before = recording.output_events;
        }
        manager.write(info.session_id, "\x7f");  // erase it again, so the line stays short
        recording.wait(events_after(before));
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
    std::printf("keystrokes=%d p50_us=%.1f p99_us=%.1f max_us=%.1f\n", count, at(0.5), at(0.99), micros.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "cat") return run_cat(argv[2]);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "echo") {
        return run_echo(std::atoi(argv[2]), argc == 4 ? argv[3] : "/bin/bash");
    }
    std::fprintf(stderr, "usage: terminal_bench cat PROGRAM | echo COUNT [SHELL]\n");
    return 2;
}
