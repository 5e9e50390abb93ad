#define PCRE2_CODE_UNIT_WIDTH 8
#include "fs_search/content_matcher.hpp"

#include <pcre2.h>
#include <exception>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "fs_search/byte_search.hpp"
#include "fs_search/search_error.hpp"

namespace zarvo::fs_search {
namespace {

constexpr std::size_t compiled_size_limit = 104'857'600;
constexpr std::uint32_t nest_limit = 250;
// Bounds on one match attempt: past them the subject counts as an error, not a hang.
constexpr std::uint32_t match_limit = 5'000'000;
constexpr std::size_t jit_stack_max = 4 << 20;

// Neighbours that continue a word: letters, marks, decimal digits, connector punctuation.
constexpr std::string_view word_class = "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]";

std::string engine_message(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    return n < 0 ? "regex error " + std::to_string(code)
                 : std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
}

// The engine's compiled form has a fixed size cap (its link size): a long enough literal exceeds it
// although it is no real pattern at all.
struct PatternTooLarge : SearchError {
    using SearchError::SearchError;
};

pcre2_code* compile(std::string_view pattern, uint32_t options) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
    pcre2_set_parens_nest_limit(cc, nest_limit);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        options | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C, &error, &offset, cc);
    pcre2_compile_context_free(cc);
    if (code == nullptr) {
        std::string message = engine_message(error) + " at offset " + std::to_string(offset);
        if (error == PCRE2_ERROR_PATTERN_TOO_LARGE) throw PatternTooLarge(message);
        throw SearchError(message);
    }
    std::size_t size = 0;
    pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
    if (size > compiled_size_limit) {
        pcre2_code_free(code);
        throw SearchError("compiled regex exceeds size limit of " + std::to_string(compiled_size_limit));
    }
    // Without the JIT (unsupported CPU, no executable memory) the interpreter still runs it.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

int run(const pcre2_code* code, std::string_view subject, std::size_t from, MatchScratch& scratch) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                               scratch.data(), scratch.context());
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) throw MatchFailure{rc};
    return rc;
}

bool is_word_char(UChar32 c) {
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

/// The code points of UTF-8 text, each folded as the engine's caseless matching compares them.
std::u32string folded(std::string_view text) {
    std::u32string out;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        UChar32 c;
        U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    }
    return out;
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes)
        if (s.starts_with(p)) return true;
    return false;
}

}  // namespace

MatchScratch::MatchScratch() {
    context_ = pcre2_match_context_create(nullptr);
    stack_ = pcre2_jit_stack_create(32 * 1024, jit_stack_max, nullptr);
    pcre2_jit_stack_assign(context_, nullptr, stack_);
    pcre2_set_match_limit(context_, match_limit);
    data_ = pcre2_match_data_create(1, nullptr);
}

MatchScratch::~MatchScratch() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
}

ContentMatcher::~ContentMatcher() {
    pcre2_code_free(line_);
    pcre2_code_free(scan_);
}

std::string escape_literal(std::string_view query) {
    std::string out;
    out.reserve(query.size() * 2);
    for (char c : query) {
        if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

bool scan_safe_pattern(std::string_view p) {
    bool after_quantifier = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 < p.size() && std::string_view("AzZGK").find(p[i + 1]) != std::string_view::npos) return false;
            ++i;
            after_quantifier = false;
            continue;
        }
        if (c == '+' && after_quantifier) return false;  // possessive quantifier
        after_quantifier = c == '*' || c == '+' || c == '?' || c == '}';
        if (c == '(' && i + 1 < p.size()) {
            if (p[i + 1] == '*') return false;  // verbs and start-of-pattern options
            if (p[i + 1] == '?') {
                const std::string_view rest = p.substr(i + 2);
                const bool named = (rest.starts_with('<') && rest.size() > 1 && rest[1] != '=' && rest[1] != '!') ||
                                   rest.starts_with('\'') || rest.starts_with("P<");
                if (!named && !starts_with_any(rest, {":", "i)", "i:", "-i)", "-i:"})) return false;
            }
        }
    }
    return true;
}

std::shared_ptr<const ContentMatcher> build_content_matcher(std::string_view query,
                                                            const ContentSearchOptions& options) {
    try {
        return build_compiled_matcher(query, options);
    } catch (const PatternTooLarge&) {
        if (options.regex) throw;
    }
    std::shared_ptr<ContentMatcher> m(new ContentMatcher());
    m->native_literal_ = true;
    m->literal_ = std::string(query);
    m->whole_word_ = options.wholeWord;
    m->fold_case_ = !options.caseSensitive;
    if (m->fold_case_) {
        m->folded_ = folded(query);
    } else {
        m->mode_ = ContentMatcher::ScanMode::literal;
        m->literal_confirms_ = !options.wholeWord && query.find('\n') == std::string_view::npos;
    }
    return m;
}

std::shared_ptr<const ContentMatcher> build_compiled_matcher(std::string_view query,
                                                             const ContentSearchOptions& options) {
    const std::string pattern = options.regex ? std::string(query) : escape_literal(query);
    const uint32_t flags = options.caseSensitive ? 0 : PCRE2_CASELESS;
    std::shared_ptr<ContentMatcher> m(new ContentMatcher());
    // The bare pattern compiles first so that errors point into the text the user typed.
    pcre2_code* bare = compile(pattern, flags);
    if (options.wholeWord) {
        pcre2_code_free(bare);
        const auto wrapped = [&](std::string_view closing) {
            std::string text = "(?<!";
            text.append(word_class).append(")(?:").append(pattern).append(closing).append("(?!");
            return text.append(word_class).append(")");
        };
        try {
            m->line_ = compile(wrapped("\\E)"), flags);
        } catch (const SearchError&) {
            // Kept as thrown, so that a literal whose word bounds pass the size cap stays a PatternTooLarge.
            const std::exception_ptr first = std::current_exception();
            // A pattern that compiles alone may end in extended mode ("(?x)") inside a "#" comment,
            // which runs over the closing text: a line break ends the comment and, in that mode, is
            // itself ignored. Outside that mode it would be a character to match, but then the
            // closing text was not what failed, and the first error stands.
            try {
                m->line_ = compile(wrapped("\\E\n)"), flags);
            } catch (const SearchError&) {
                std::rethrow_exception(first);
            }
        }
    } else {
        m->line_ = bare;
    }
    if (!options.regex && options.caseSensitive) {
        m->mode_ = ContentMatcher::ScanMode::literal;
        m->literal_ = std::string(query);
        m->literal_confirms_ = !options.wholeWord && query.find('\n') == std::string_view::npos;
    } else if (!options.regex || scan_safe_pattern(pattern)) {
        m->mode_ = ContentMatcher::ScanMode::pattern;
        // Word bounds are left to the line check: a bounded match needs an unbounded one.
        m->scan_ = compile(pattern, flags | PCRE2_MULTILINE);
    }
    return m;
}

std::size_t ContentMatcher::next_candidate(std::string_view hay, std::size_t from, MatchScratch& scratch,
                                           bool& confirmed) const {
    confirmed = false;
    if (mode_ == ScanMode::literal) {
        confirmed = literal_confirms_;
        return find_bytes(hay, literal_, from);
    }
    if (run(scan_, hay, from, scratch) < 0) return std::string_view::npos;
    return static_cast<std::size_t>(pcre2_get_ovector_pointer(scratch.data())[0]);
}

bool ContentMatcher::line_matches(std::string_view line, MatchScratch& scratch) const {
    if (native_literal_) return literal_match(line).has_value();
    return run(line_, line, 0, scratch) >= 0;
}

std::optional<std::pair<std::size_t, std::size_t>> ContentMatcher::first_match(std::string_view text,
                                                                               MatchScratch& scratch) const {
    if (native_literal_) return literal_match(text);
    if (run(line_, text, 0, scratch) < 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(scratch.data());
    return std::make_pair(static_cast<std::size_t>(ov[0]), static_cast<std::size_t>(ov[1]));
}

std::optional<std::pair<std::size_t, std::size_t>> ContentMatcher::literal_match(std::string_view text) const {
    const auto size = static_cast<int32_t>(text.size());
    // The end of the literal when it starts at `at`, or none.
    const auto ends_at = [&](int32_t at) -> std::optional<int32_t> {
        if (!fold_case_) {
            if (text.substr(static_cast<std::size_t>(at)).starts_with(literal_))
                return at + static_cast<int32_t>(literal_.size());
            return std::nullopt;
        }
        for (const char32_t want : folded_) {
            if (at >= size) return std::nullopt;
            UChar32 c;
            U8_NEXT(text.data(), at, size, c);
            if (c < 0 || static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)) != want) return std::nullopt;
        }
        return at;
    };
    const auto stands_alone = [&](int32_t start, int32_t end) {
        if (!whole_word_) return true;
        UChar32 before = -1, after = -1;
        if (start > 0) U8_PREV(text.data(), 0, start, before);
        if (end < size) U8_NEXT(text.data(), end, size, after);
        return !is_word_char(before) && !is_word_char(after);
    };
    for (int32_t at = 0; at <= size;) {
        if (!fold_case_) {
            const std::size_t hit = find_bytes(text, literal_, static_cast<std::size_t>(at));
            if (hit == std::string_view::npos) return std::nullopt;
            at = static_cast<int32_t>(hit);
        }
        if (const auto end = ends_at(at); end && stands_alone(at, *end))
            return std::make_pair(static_cast<std::size_t>(at), static_cast<std::size_t>(*end));
        if (at == size) break;
        UChar32 skipped;
        U8_NEXT(text.data(), at, size, skipped);
    }
    return std::nullopt;
}

}  // namespace zarvo::fs_search
