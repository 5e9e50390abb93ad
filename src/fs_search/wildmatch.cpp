/*
 * Matches a whole text against a glob pattern, byte by byte from the left. Matcher::run walks both
 * together, leaves a bracket to bracket() and a star with more pattern behind it to star(), which
 * calls run again for places where the star could end. The Outcome of such a nested call decides
 * whether the star tries a longer stretch or gives up.
 */
#include "fs_search/wildmatch.hpp"

namespace zarvo::fs_search {
namespace {

// abort_all: no later start of a '*' can succeed; abort_to_starstar: only an enclosing "**"
// may still succeed by letting its text cross a slash. Both prune the backtracking.
enum class Outcome { match, no_match, abort_all, abort_to_starstar };

bool is_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Tests plain byte ranges, so bytes from 0x80 up belong to no class. An unknown name gives false
// just like a non-member, which is why bracket() asks is_known_class first.
bool in_named_class(std::string_view name, unsigned char c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool print = c >= 0x20 && c <= 0x7e;
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (name == "alnum") return upper || lower || digit;
    if (name == "alpha") return upper || lower;
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < 0x20 || c == 0x7f;
    if (name == "digit") return digit;
    if (name == "graph") return print && c != ' ';
    if (name == "lower") return lower;
    if (name == "print") return print;
    if (name == "punct") return print && !upper && !lower && !digit && c != ' ';
    if (name == "space") return space;
    if (name == "upper") return upper;
    if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}

// Has to list the same names as in_named_class. Without this check an unknown name in a negated
// bracket would match every character but a slash.
bool is_known_class(std::string_view name) {
    for (std::string_view known :
         {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print", "punct", "space", "upper", "xdigit"})
        if (name == known) return true;
    return false;
}

class Matcher {
public:
    Matcher(std::string_view pattern, std::string_view text) : pat_(pattern), text_(text) {}

    Outcome run(std::size_t pi, std::size_t ti) const {
        for (; pi < pat_.size(); ++pi, ++ti) {
            unsigned char pc = pat_[pi];
            // The text is used up but the pattern still needs a character. A star that takes more
            // text cannot help, so the whole search ends; a '*' may still match nothing.
            if (ti >= text_.size() && pc != '*') return Outcome::abort_all;
            const unsigned char tc = ti < text_.size() ? text_[ti] : 0;
            switch (pc) {
            case '\\':
                pc = at(++pi);
                if (pc == 0 || tc != pc) return Outcome::no_match;
                continue;
            case '?':
                if (tc == '/') return Outcome::no_match;
                continue;
            case '[': {
                const auto r = bracket(pi, tc);
                if (r != Outcome::match) return r;
                continue;
            }
            case '*': {
                std::size_t q = pi + 1;
                bool match_slash = false;
                if (at(q) == '*') {
                    while (at(q) == '*') ++q;
                    // In "a**b" the stars do not stand between slashes, so match_slash stays false
                    // and they act as a single '*'.
                    const bool after_slash = pi == 0 || pat_[pi - 1] == '/';
                    const bool before_slash =
                        q == pat_.size() || pat_[q] == '/' || (pat_[q] == '\\' && at(q + 1) == '/');
                    if (after_slash && before_slash) {
                        // "a/**/b" also matches "a/b": try the stars as matching nothing at all.
                        if (at(q) == '/' && run(q + 1, ti) == Outcome::match) return Outcome::match;
                        match_slash = true;
                    }
                }
                if (q == pat_.size()) {
                    if (!match_slash && text_.find('/', ti) != std::string_view::npos) return Outcome::no_match;
                    return Outcome::match;
                }
                if (!match_slash && pat_[q] == '/') {
                    const auto slash = text_.find('/', ti);
                    if (slash == std::string_view::npos) return Outcome::no_match;
                    pi = q;
                    ti = slash;
                    continue;  // the loop step pairs the pattern's '/' with the text's '/'
                }
                return star(q, ti, match_slash);
            }
            default:
                if (tc != pc) return Outcome::no_match;
                continue;
            }
        }
        // Leftover text is a plain no_match, so an enclosing star can try again: "*a" on "aa"
        // first ends the star at 0 and leaves one 'a', then ends it at 1 and matches.
        return ti < text_.size() ? Outcome::no_match : Outcome::match;
    }

private:
    // 0 stands for the end of the pattern, so callers can look ahead without checking bounds.
    unsigned char at(std::size_t i) const { return i < pat_.size() ? static_cast<unsigned char>(pat_[i]) : 0; }

    // Tries the possible ends of the star, shortest first. For "*.c" on "main.c" it skips to the
    // '.' at 4, and run(1, 4) matches the rest.
    Outcome star(std::size_t q, std::size_t ti, bool match_slash) const {
        while (ti < text_.size()) {
            const unsigned char next = pat_[q];
            if (!is_special(next)) {
                // The text before the next literal must belong to the star; skip straight to it.
                while (ti < text_.size() && (match_slash || text_[ti] != '/') &&
                       static_cast<unsigned char>(text_[ti]) != next)
                    ++ti;
                if (ti >= text_.size() || static_cast<unsigned char>(text_[ti]) != next)
                    return match_slash ? Outcome::abort_all : Outcome::abort_to_starstar;
            }
            const Outcome m = run(q, ti);
            if (m != Outcome::no_match) {
                // A slash-crossing "**" absorbs abort_to_starstar from a later single star and
                // goes on; match and abort_all go straight up.
                if (!match_slash || m != Outcome::abort_to_starstar) return m;
            } else if (!match_slash && text_[ti] == '/') {
                // A single star may end at a slash but not take it in, so no longer stretch is
                // left to try.
                return Outcome::abort_to_starstar;
            }
            ++ti;
        }
        return Outcome::abort_all;
    }

    // Matches one bracket expression starting at pat_[pi] == '[' against tc; on success pi is
    // left on the closing ']'.
    Outcome bracket(std::size_t& pi, unsigned char tc) const {
        std::size_t i = pi + 1;
        unsigned char c = at(i);
        if (c == '^') c = '!';
        const bool negated = c == '!';
        if (negated) c = at(++i);
        unsigned char prev = 0;
        bool matched = false;
        // The test for ']' comes after the first member, so in "[]a]" the first ']' is a member.
        do {
            if (c == 0) return Outcome::abort_all;
            if (c == '\\') {
                c = at(++i);
                if (c == 0) return Outcome::abort_all;
                if (tc == c) matched = true;
            } else if (c == '-' && prev != 0 && at(i + 1) != 0 && at(i + 1) != ']') {
                // A '-' that comes first, last or right after a range is an ordinary member:
                // "[a-c-e]" holds a to c, '-' and 'e'.
                c = at(++i);
                if (c == '\\') {
                    c = at(++i);
                    if (c == 0) return Outcome::abort_all;
                }
                if (tc <= c && tc >= prev) matched = true;
                c = 0;  // a range cannot start another range
            } else if (c == '[' && at(i + 1) == ':') {
                const std::size_t s = i + 2;
                std::size_t e = s;
                while (at(e) != 0 && at(e) != ']') ++e;
                if (at(e) == 0) return Outcome::abort_all;
                // With e == s the ':' before e is the opening one, as in "[[:]".
                if (e == s || at(e - 1) != ':') {
                    // No ":]": the '[' is an ordinary member.
                    i = s - 2;
                    c = '[';
                    if (tc == c) matched = true;
                } else {
                    // For "[[:digit:]]" s is 3 and e is 9, which leaves the 5 characters "digit".
                    const std::string_view name = pat_.substr(s, e - 1 - s);
                    if (!is_known_class(name)) return Outcome::abort_all;
                    if (in_named_class(name, tc)) matched = true;
                    c = 0;
                    i = e;
                }
            } else if (tc == c) {
                matched = true;
            }
            prev = c;
            c = at(++i);
        } while (c != ']');
        // A slash never matches a bracket, not even a negated one such as "[!a]".
        if (matched == negated || tc == '/') return Outcome::no_match;
        pi = i;
        return Outcome::match;
    }

    std::string_view pat_;
    std::string_view text_;
};

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text) {
    return Matcher(pattern, text).run(0, 0) == Outcome::match;
}

}  // namespace zarvo::fs_search
