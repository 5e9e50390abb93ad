// Bench driver: runs one of our searches over a tree and prints what it found and how long
// it took, for bench/search/run to set beside ripgrep and fd.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "fs_search/content_search.hpp"
#include "fs_search/name_search.hpp"
#include "fs_search/streaming_search.hpp"

using namespace zarvo::fs_search;
using Clock = std::chrono::steady_clock;

// Runs a single search per process and prints one line of numbers whose columns depend on the
// mode. For content and names they are files or hits, matching lines, a truncation flag and
// milliseconds; for stream and cancel they are three times in milliseconds. The times count from a
// start taken after the options are parsed, and the streaming handler gathers its own in variables
// that main prints once the search call has returned.
static double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: search_bench content|names|stream|cancel ROOT QUERY [-i] [-w] [-r]\n");
        return 2;
    }
    const std::string mode = argv[1], root = argv[2], query = argv[3];
    ContentSearchOptions opts{true, false, false, 20000, 2000};
    for (int i = 4; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-i")) opts.caseSensitive = false;
        if (!std::strcmp(argv[i], "-w")) opts.wholeWord = true;
        if (!std::strcmp(argv[i], "-r")) opts.regex = true;
    }
    const auto start = Clock::now();
    if (mode == "content") {
        const auto r = search_contents(root, query, opts);
        std::size_t lines = 0;
        for (const auto& f : r.files) lines += f.matches.size();
        std::printf("%zu %zu %d %.3f\n", r.files.size(), lines, r.truncated ? 1 : 0, ms_since(start));
    } else if (mode == "names") {
        const auto r = search_file_names(root, query, std::nullopt);
        // Name hits have no matching lines, so a fixed 0 keeps the same four columns as content
        // mode.
        std::printf("%zu 0 %d %.3f\n", r.hits.size(), r.truncated ? 1 : 0, ms_since(start));
    } else if (mode == "stream" || mode == "cancel") {
        // stream: time to the first match event; cancel: time from a cancel to the done event.
        SearchState state;
        std::mutex m;
        // -1 marks a moment that has not happened, which real times, counted from start, cannot
        // be.
        double first = -1, cancel_at = -1, done_at = -1;
        std::thread canceller;
        search_in_files_streaming(state, root, query, opts, [&](const SearchEvent& e) {
            std::lock_guard lock(m);
            const double now = ms_since(start);
            if (std::holds_alternative<SearchMatch>(e) && first < 0) {
                first = now;
                if (mode == "cancel") {
                    cancel_at = ms_since(start);
                    // Called from inside the handler while m is held, and only at the first match,
                    // since first is no longer negative afterwards.
                    cancel_content_search(state);
                }
            }
            if (std::holds_alternative<SearchDone>(e)) done_at = now;
            return true;
        });
        // With a cancel at 12.1 and the done event at 15.5, the middle column is 3.4; without a
        // cancel it stays -1.
        std::printf("%.3f %.3f %.3f\n", first, cancel_at < 0 ? -1.0 : done_at - cancel_at, done_at);
    }
    return 0;
}
