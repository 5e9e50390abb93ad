/*
 * Turns the text of an ignore file into a list of patterns and asks that list for a verdict on one
 * path. Parsing sorts each pattern into a kind, so that matching settles plain names and "*suffix"
 * patterns with a string comparison and leaves the rest to wildmatch. Patterns stay in file order,
 * and matching walks them backwards.
 */
#include "fs_search/ignore_rules.hpp"

#include "fs_search/wildmatch.hpp"

namespace zarvo::fs_search {
namespace {

bool has_glob_chars(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

// Trailing spaces go unless escaped with a backslash; tabs stay, as git keeps them.
std::string_view trim_trailing_spaces(std::string_view line) {
    std::size_t keep = line.size();
    std::size_t last_space = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (last_space == std::string_view::npos) last_space = i;
        } else if (c == '\\') {
            // Steps over the escaped character, so an escaped space does not count as trailing: of
            // "a\" followed by two spaces, the first space stays and the second goes.
            ++i;
            if (i >= line.size()) return line;
            last_space = std::string_view::npos;
        } else {
            last_space = std::string_view::npos;
        }
    }
    if (last_space != std::string_view::npos) keep = last_space;
    return line.substr(0, keep);
}

}  // namespace

bool parse_ignore_line(std::string_view line, IgnorePattern& out) {
    if (line.empty() || line.front() == '#') return false;
    line = trim_trailing_spaces(line);
    if (line.empty()) return false;
    out = IgnorePattern{};
    if (line.front() == '!') {
        out.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        out.dir_only = true;
        line.remove_suffix(1);
    }
    out.basename_only = line.find('/') == std::string_view::npos;
    // The slash has done its work once basename_only is false: "/build/" becomes the glob "build",
    // compared with the whole relative path, while "build/" matches that name at any depth.
    if (!out.basename_only && line.front() == '/') line.remove_prefix(1);
    out.glob = std::string(line);
    if (out.basename_only && !has_glob_chars(line)) {
        out.kind = IgnorePattern::Kind::literal;
        out.literal = out.glob;
    } else if (out.basename_only && line.size() > 1 && line.front() == '*' && !has_glob_chars(line.substr(1))) {
        // "*.o" is kept as ".o"; a lone "*" fails the size test and stays a glob.
        out.kind = IgnorePattern::Kind::suffix;
        out.literal = std::string(line.substr(1));
    }
    return true;
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
    IgnoreRules rules;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a line feed counts like any other.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Goes before the line is parsed, or spaces in front of it would not count as trailing.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        IgnorePattern p;
        if (parse_ignore_line(line, p)) rules.patterns_.push_back(std::move(p));
    }
    return rules;
}

IgnoreMatch IgnoreRules::match(std::string_view rel, std::string_view name, bool is_dir) const {
    // Backwards, so the first hit is the last matching pattern: with "*.log" then "!keep.log", the
    // name "keep.log" is whitelisted before "*.log" is tried.
    for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
        const IgnorePattern& p = *it;
        if (p.dir_only && !is_dir) continue;
        bool hit = false;
        switch (p.kind) {
        case IgnorePattern::Kind::literal: hit = name == p.literal; break;
        case IgnorePattern::Kind::suffix: hit = name.ends_with(p.literal); break;
        case IgnorePattern::Kind::glob: hit = wildmatch(p.glob, p.basename_only ? name : rel); break;
        }
        if (hit) return p.negated ? IgnoreMatch::whitelist : IgnoreMatch::ignore;
    }
    return IgnoreMatch::none;
}

}  // namespace zarvo::fs_search
