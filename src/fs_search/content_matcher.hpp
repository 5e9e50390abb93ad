#pragma once
// The compiled query of a content search (PCRE2 with its JIT). A line matches when the
// pattern matches inside the line without its terminator; candidates are found by scanning
// many lines at once (a byte search for case-sensitive literals, the pattern in multi-line
// mode otherwise) and confirmed line by line. Patterns whose meaning could change when they
// see neighbouring lines (look-around, absolute anchors, verbs, possessive or atomic parts)
// are run line by line instead.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fs_search/types.hpp"

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;
struct pcre2_real_match_data_8;

namespace zarvo::fs_search {

/// The engine gave up on a subject (match or stack limit): the file counts as unreadable.
struct MatchFailure {
    int code;
};

/// Per-thread matching state: match data, match context and JIT stack.
class MatchScratch {
public:
    MatchScratch();
    ~MatchScratch();
    MatchScratch(const MatchScratch&) = delete;
    MatchScratch& operator=(const MatchScratch&) = delete;

    pcre2_real_match_context_8* context() const { return context_; }
    pcre2_real_match_data_8* data() const { return data_; }

private:
    pcre2_real_match_context_8* context_ = nullptr;
    pcre2_real_jit_stack_8* stack_ = nullptr;
    pcre2_real_match_data_8* data_ = nullptr;
};

class ContentMatcher {
public:
    enum class ScanMode { literal, pattern, per_line };

    ~ContentMatcher();
    ContentMatcher(const ContentMatcher&) = delete;
    ContentMatcher& operator=(const ContentMatcher&) = delete;

    ScanMode scan_mode() const { return mode_; }

    /// Start of the next place in `hay` (whole lines) at or after `from` where a line may
    /// match, or npos. `confirmed` tells that its line matches without further checking.
    std::size_t next_candidate(std::string_view hay, std::size_t from, MatchScratch& scratch, bool& confirmed) const;

    /// Whether one line (without its terminator) matches.
    bool line_matches(std::string_view line, MatchScratch& scratch) const;

    /// Byte range of the first match in `text`, if any.
    std::optional<std::pair<std::size_t, std::size_t>> first_match(std::string_view text, MatchScratch& scratch) const;

private:
    friend std::shared_ptr<const ContentMatcher> build_content_matcher(std::string_view, const ContentSearchOptions&);
    friend std::shared_ptr<const ContentMatcher> build_compiled_matcher(std::string_view, const ContentSearchOptions&);
    ContentMatcher() = default;

    // The first place the literal stands in `text`, matched here rather than by the engine.
    std::optional<std::pair<std::size_t, std::size_t>> literal_match(std::string_view text) const;

    ScanMode mode_ = ScanMode::per_line;
    std::string literal_;            // ScanMode::literal
    bool literal_confirms_ = false;  // a literal hit is a line match by itself
    pcre2_real_code_8* line_ = nullptr;
    pcre2_real_code_8* scan_ = nullptr;  // ScanMode::pattern
    // A literal too long for the engine's compiled form is matched without it, as its text (its
    // folded code points when case is ignored), with the same word bounds.
    bool native_literal_ = false;
    bool fold_case_ = false;
    bool whole_word_ = false;
    std::u32string folded_;
};

/// Compiles the query: literal text (regex false) or a regular expression, case-insensitive
/// unless caseSensitive, word-bounded when wholeWord. Throws SearchError with the engine's
/// message on a pattern that does not compile.
std::shared_ptr<const ContentMatcher> build_content_matcher(std::string_view query,
                                                            const ContentSearchOptions& options);

/// The same, with the query compiled by the engine whatever its length.
std::shared_ptr<const ContentMatcher> build_compiled_matcher(std::string_view query,
                                                             const ContentSearchOptions& options);

/// The query with a backslash before each of the characters "\.+*?()|[]{}^$".
std::string escape_literal(std::string_view query);

/// Whether the regular expression means the same scanned across lines as line by line.
bool scan_safe_pattern(std::string_view pattern);

}  // namespace zarvo::fs_search
