#pragma once
// What one reading of a page may spend on parsing, shared by every document it builds (the
// head on its own, then the whole page): the time budget's deadline and a count of parses.
#include <chrono>

namespace zarvo::link_metadata {

// No reading parses a page more often than this: a document is parsed once as read, once as
// written when the parse proves the reading of its noscripts wrong, then in rounds that rename
// the noscripts each parse shows; and again, within the same count, with fewer mends when the
// parse proves the reading of its tags wrong. A page that needs more is built to, and keeps
// what its last parse gives.
constexpr int parse_allowance = 8;

// The parses a page as written may need: once as read, once as written when the parse proves
// the reading of its noscripts wrong. They are kept back from the rounds of a mended page, should
// its parse show a misreading.
constexpr int parses_as_written = 2;

class ParseBudget {
public:
    explicit ParseBudget(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}

    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

    // Parses started so far, in every document of the reading.
    int parses() const { return parses_; }
    int parses_left() const { return parse_allowance - parses_; }
    void count_parse() { ++parses_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    int parses_ = 0;
};

}  // namespace zarvo::link_metadata
