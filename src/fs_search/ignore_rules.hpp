#pragma once
// The patterns of one ignore file (".ignore", ".gitignore", a repository's exclude file or
// the global excludes file), in git's syntax, and the verdict they give for one path.
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::fs_search {

enum class IgnoreMatch { none, ignore, whitelist };

/// One line of an ignore file, parsed as git parses it.
struct IgnorePattern {
    std::string glob;            // without the '!', the trailing '/' and one leading '/'
    bool negated = false;        // "!pattern": re-includes what an earlier pattern excluded
    bool dir_only = false;       // "pattern/": matches directories only
    bool basename_only = false;  // no '/' inside: matches the last component at any depth
    enum class Kind { literal, suffix, glob } kind = Kind::glob;
    std::string literal;  // kind literal: the whole name; kind suffix: what follows the '*'
};

/// Parses one line; false for blank lines and comments.
bool parse_ignore_line(std::string_view line, IgnorePattern& out);

/// The compiled patterns of one ignore file. The last matching pattern decides.
class IgnoreRules {
public:
    /// Parses the text of an ignore file (a UTF-8 byte-order mark is skipped, CRLF accepted).
    static IgnoreRules parse(std::string_view text);

    /// Verdict for `rel` (the path relative to the file's directory) whose last component is
    /// `name`.
    IgnoreMatch match(std::string_view rel, std::string_view name, bool is_dir) const;

    bool empty() const { return patterns_.empty(); }

private:
    std::vector<IgnorePattern> patterns_;
};

}  // namespace zarvo::fs_search
