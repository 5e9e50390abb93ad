// Streamed search: one done per stream and last, supersession by a newer search, cancel,
// and failures that send nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "fs_search/content_search.hpp"
#include "fs_search/search_error.hpp"
#include "fs_search/streaming_search.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search {
namespace {

using testing::TempTree;

// The fourth value caps the matches. 20000 is far above the 2000 of the largest tree here, so a
// truncated stream with these options was stopped and did not run into the cap.
const ContentSearchOptions stream_options{true, false, false, 20000, std::nullopt};

// Everything one stream's channel received, checked for the stream's shape.
struct Channel {
    // Guards events while a search runs, since its worker threads may report at the same time. The
    // readers below take no lock and must be called only after the search has returned.
    std::mutex mutex;
    std::vector<SearchEvent> events;

    // The sink holds a pointer to this channel, so the channel must outlive the search that it is
    // passed to.
    SearchEventSink sink() {
        return [this](const SearchEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
            return true;
        };
    }
    std::size_t matches() const {
        std::size_t n = 0;
        for (const auto& e : events) n += std::holds_alternative<SearchMatch>(e);
        return n;
    }
    // Needs a stream that ended in a done: back() requires a non-empty vector, and std::get throws
    // if the last event is a match. The tests therefore call expect_well_formed() first.
    const SearchDone& done() const { return std::get<SearchDone>(events.back()); }
    // Exactly one done, and it is the last message.
    void expect_well_formed() const {
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(std::holds_alternative<SearchDone>(events.back()));
        // Whatever is not a match must be the single done already seen at the end.
        EXPECT_EQ(events.size() - matches(), 1u);
    }
};

// Spreads the files over 20 directories, 15 in each for 300 files. Every file holds one matching
// line, so the number of files is also the number of matches expected.
void make_tree(const TempTree& tree, int files) {
    for (int d = 0; d < 20; ++d) tree.mkdir("root/d" + std::to_string(d));
    for (int i = 0; i < files; ++i)
        std::ofstream(tree.dir() / ("root/d" + std::to_string(i % 20)) / ("f" + std::to_string(i))) << "hit\n";
}

TEST(StreamingSearch, RunsToTheEndLikeTheCollectedSearch) {
    TempTree tree;
    make_tree(tree, 300);
    SearchState state;
    Channel ch;
    search_in_files_streaming(state, tree.root(), "hit", stream_options, ch.sink());
    ch.expect_well_formed();
    EXPECT_EQ(ch.matches(), 300u);
    EXPECT_FALSE(ch.done().truncated);
    EXPECT_EQ(search_contents(tree.root(), "hit", stream_options).files.size(), 300u);
}

TEST(StreamingSearch, CancelStopsTheRunningSearch) {
    TempTree tree;
    make_tree(tree, 2000);
    // Repeated because the outcome depends on thread timing; each round has a fresh state and
    // channel.
    for (int rep = 0; rep < 50; ++rep) {
        SearchState state;
        Channel ch;
        bool cancelled = false;
        std::mutex m;
        auto inner = ch.sink();
        search_in_files_streaming(state, tree.root(), "hit", stream_options, [&](const SearchEvent& e) {
            inner(e);
            std::lock_guard lock(m);
            // Cancels from inside the search's own callback, at the first event to get here. The
            // lock makes the check and the set one step, as several workers may be in the callback
            // together.
            if (!cancelled) cancel_content_search(state), cancelled = true;
            return true;
        });
        ch.expect_well_formed();
        EXPECT_TRUE(ch.done().truncated) << rep;
        // Fewer matches than files shows that the search really stopped early, beyond merely
        // setting the flag.
        EXPECT_LT(ch.matches(), 2000u) << rep;
    }
}

TEST(StreamingSearch, NewerSearchSupersedesTheOlder) {
    TempTree tree;
    make_tree(tree, 2000);
    for (int rep = 0; rep < 50; ++rep) {
        SearchState state;
        Channel first, second;
        std::thread newer;
        std::once_flag start;
        auto record = first.sink();
        search_in_files_streaming(state, tree.root(), "hit", stream_options, [&](const SearchEvent& e) {
            record(e);
            // call_once starts the newer search at the first event and holds up other workers that
            // arrive here until it returns, so the older search cannot run to its end in the
            // meantime.
            std::call_once(start, [&] {
                // Read before the thread starts. Read afterwards, it could already be the new
                // value, and the loop below would wait forever.
                const auto before = state.generation()->load();
                newer = std::thread(
                    [&] { search_in_files_streaming(state, tree.root(), "hit", stream_options, second.sink()); });
                while (state.generation()->load() == before) std::this_thread::yield();
            });
            return true;
        });
        // The newer search writes to second and uses state, so it must have finished before either
        // is examined or destroyed.
        newer.join();
        first.expect_well_formed();
        second.expect_well_formed();
        EXPECT_TRUE(first.done().truncated) << rep;
        EXPECT_LT(first.matches(), 2000u) << rep;
        EXPECT_FALSE(second.done().truncated) << rep;
        EXPECT_EQ(second.matches(), 2000u) << rep;
    }
}

TEST(StreamingSearch, CancelBeforeStartDoesNotAffectANewSearch) {
    TempTree tree;
    make_tree(tree, 50);
    SearchState state;
    // No search is running yet, so this cancel must leave nothing behind that would stop the next
    // one.
    cancel_content_search(state);
    Channel ch;
    search_in_files_streaming(state, tree.root(), "hit", stream_options, ch.sink());
    ch.expect_well_formed();
    EXPECT_EQ(ch.matches(), 50u);
    EXPECT_FALSE(ch.done().truncated);
}

TEST(StreamingSearch, CapReachedEndsWithTruncated) {
    TempTree tree;
    make_tree(tree, 300);
    SearchState state;
    Channel ch;
    search_in_files_streaming(state, tree.root(), "hit", ContentSearchOptions{true, false, false, 10, std::nullopt},
                              ch.sink());
    ch.expect_well_formed();
    EXPECT_TRUE(ch.done().truncated);
    // Files searched at the same moment on other threads may still report.
    EXPECT_GE(ch.matches(), 10u);
    EXPECT_LT(ch.matches(), 300u);
}

TEST(StreamingSearch, BlankQueryAndFailures) {
    TempTree tree;
    SearchState state;
    {
        Channel ch;
        search_in_files_streaming(state, (tree.dir() / "missing").string(), "   ", stream_options, ch.sink());
        // A blank query still gets its done, and the missing folder is not an error.
        ASSERT_EQ(ch.events.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<SearchDone>(ch.events[0]));
        EXPECT_FALSE(ch.done().truncated);
    }
    // A missing folder and an unclosed group in a regular expression are both reported by
    // exception, before anything is sent, so a caller gets either an exception or a stream and not
    // both.
    for (const auto& [root, query, regex] : std::vector<std::tuple<std::string, std::string, bool>>{
             {(tree.dir() / "missing").string(), "x", false}, {tree.root(), "(", true}}) {
        Channel ch;
        EXPECT_THROW(search_in_files_streaming(state, root, query, ContentSearchOptions{true, false, regex}, ch.sink()),
                     SearchError);
        EXPECT_TRUE(ch.events.empty());
    }
}

TEST(StreamingSearch, CollectedSearchIgnoresCancel) {
    TempTree tree;
    make_tree(tree, 200);
    SearchState state;
    std::atomic<bool> stop{false};
    // Cancels over and over while the collected search runs. That search is given no state, so all
    // 200 files must still be found.
    std::thread canceller([&] {
        while (!stop) cancel_content_search(state);
    });
    const auto r = search_contents(tree.root(), "hit", stream_options);
    // Has to come before the join, because the loop ends only once this is set.
    stop = true;
    canceller.join();
    EXPECT_EQ(r.files.size(), 200u);
    EXPECT_FALSE(r.truncated);
}

}  // namespace
}  // namespace zarvo::fs_search
