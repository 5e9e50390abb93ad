#pragma once
// The ignore rules in force in one directory: its own ignore files and those of every
// directory above it, above the walk's root too, in the order that decides a verdict:
// ".ignore" files (nearest first), then ".gitignore" files, then the repository's exclude
// file, then the global excludes file. The git ones count only inside a repository and stop
// at the nearest repository's top.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs_search/ignore_rules.hpp"

namespace zarvo::fs_search {

/// What a directory listing revealed about the entries that matter for ignoring.
struct DirectoryMarkers {
    bool has_dot_ignore = false;
    bool has_gitignore = false;
    bool has_repo = false;  // a ".git" (existing) or ".jj" entry
    bool dot_git_is_file = false;
    bool has_dot_git = false;
};

/// Rules shared by a whole walk.
struct WalkIgnoreContext {
    std::shared_ptr<const IgnoreRules> global_excludes;  // may be empty
};

/// One directory's node in the chain of ignore rules.
class IgnoreDir {
public:
    /// A directory of the walk whose path (as walked) is `path`; entries below it are
    /// `path` + "/" + name unless `path` already ends with '/'.
    static std::shared_ptr<const IgnoreDir> for_walked_dir(std::shared_ptr<const IgnoreDir> parent,
                                                           const std::string& path, const DirectoryMarkers& markers,
                                                           const WalkIgnoreContext& context);

    /// The chain for the directories above the root (found from its canonical path).
    static std::shared_ptr<const IgnoreDir> for_root_parents(const std::string& canonical_root,
                                                             const WalkIgnoreContext& context);

    /// Verdict for an entry of this directory: `path` is the entry's walked path.
    IgnoreMatch match(std::string_view path, std::string_view name, bool is_dir) const;

    /// Offset in an entry path where its path relative to this directory starts.
    std::size_t entry_offset() const { return entry_offset_; }

private:
    struct Applied {
        std::shared_ptr<const IgnoreRules> rules;
        std::size_t offset;  // walked paths: where the relative path starts
        std::string prefix;  // directories above the root: what goes before the root-relative path
    };

    static std::shared_ptr<IgnoreDir> make(std::shared_ptr<const IgnoreDir> parent, const std::string& dir,
                                           const DirectoryMarkers& markers, const WalkIgnoreContext& context);
    void flatten(const WalkIgnoreContext& context);

    std::shared_ptr<const IgnoreDir> parent_;
    bool above_root_ = false;
    std::string canonical_;         // above the root: the directory's canonical path
    std::size_t entry_offset_ = 0;  // walked directories
    std::size_t root_offset_ = 0;   // where root-relative paths start in entry paths
    std::string root_canonical_;    // canonical root, for the nodes above it
    bool has_repo_ = false;
    bool repo_at_or_above_ = false;
    std::shared_ptr<const IgnoreRules> dot_ignore_, gitignore_, exclude_;
    std::vector<Applied> applied_;
};

}  // namespace zarvo::fs_search
