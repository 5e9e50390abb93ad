/*
 * Builds a parent-linked chain of directory nodes, each holding the rules loaded from its own
 * ignore files, and answers verdicts from a list flattened out of that chain. The nodes above the
 * walk's root come first; each walked directory then gets a node below its parent's, and only
 * walked nodes are flattened. A verdict thus needs no climb through the parents: the first list
 * entry that says anything but none decides.
 */
#include "fs_search/ignore_stack.hpp"

#include <sys/stat.h>

#include "fs_search/git_config.hpp"
#include "fs_search/repo_detection.hpp"

namespace zarvo::fs_search {
namespace {

// Null stands both for a file that cannot be read and for one without patterns, so flatten has a
// single case to skip.
std::shared_ptr<const IgnoreRules> load_rules(const std::string& file) {
    auto text = read_small_file(file);
    if (!text) return nullptr;
    auto rules = std::make_shared<IgnoreRules>(IgnoreRules::parse(*text));
    if (rules->empty()) return nullptr;
    return rules;
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

}  // namespace

std::shared_ptr<IgnoreDir> IgnoreDir::make(std::shared_ptr<const IgnoreDir> parent, const std::string& dir,
                                           const DirectoryMarkers& markers, const WalkIgnoreContext&) {
    auto node = std::make_shared<IgnoreDir>();
    node->has_repo_ = markers.has_repo;
    // Inherited downwards, so "/r/src/a" below a repository at "/r" loads its .gitignore too.
    node->repo_at_or_above_ = markers.has_repo || (parent && parent->repo_at_or_above_);
    if (markers.has_dot_ignore) node->dot_ignore_ = load_rules(join(dir, ".ignore"));
    // Git's own files matter only where a repository encloses the directory.
    if (node->repo_at_or_above_ && markers.has_gitignore) node->gitignore_ = load_rules(join(dir, ".gitignore"));
    if (markers.has_dot_git)
        if (auto exclude = repository_exclude_file(dir, markers.dot_git_is_file)) node->exclude_ = load_rules(*exclude);
    node->parent_ = std::move(parent);
    return node;
}

std::shared_ptr<const IgnoreDir> IgnoreDir::for_root_parents(const std::string& canonical_root,
                                                             const WalkIgnoreContext& context) {
    std::vector<std::string> ancestors;  // from the root's parent up to "/"
    std::string p = canonical_root;
    // Needs an absolute path, as the loop ends on reaching "/": "/home/u/proj" gives "/home/u",
    // "/home" and "/", while "/" itself gives no ancestors and a null chain.
    while (p.size() > 1) {
        const auto slash = p.rfind('/');
        p = slash == 0 ? std::string("/") : p.substr(0, slash);
        ancestors.push_back(p);
    }
    std::shared_ptr<const IgnoreDir> chain;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        const std::string& dir = *it;
        DirectoryMarkers m;
        struct stat st {};
        m.has_dot_ignore = true;  // load_rules finds out
        m.has_gitignore = true;
        if (::stat(join(dir, ".git").c_str(), &st) == 0) {
            m.has_dot_git = true;
            m.dot_git_is_file = S_ISREG(st.st_mode);
        }
        m.has_repo = m.has_dot_git || ::stat(join(dir, ".jj").c_str(), &st) == 0;
        auto node = make(chain, dir, m, context);
        node->above_root_ = true;
        node->canonical_ = dir;
        node->root_canonical_ = canonical_root;
        chain = std::move(node);
    }
    return chain;
}

std::shared_ptr<const IgnoreDir> IgnoreDir::for_walked_dir(std::shared_ptr<const IgnoreDir> parent,
                                                           const std::string& path, const DirectoryMarkers& markers,
                                                           const WalkIgnoreContext& context) {
    // Settled before parent is moved away. A null parent, or one above the root, marks the walk's
    // root.
    const bool is_root = !parent || parent->above_root_;
    auto node = make(std::move(parent), path, markers, context);
    // For "src" this is 4, where "a.c" starts in "src/a.c"; for "/" it is 1, as no second slash is
    // added.
    node->entry_offset_ = path.size() + ((!path.empty() && path.back() == '/') ? 0 : 1);
    node->root_offset_ = is_root ? node->entry_offset_ : node->parent_->root_offset_;
    node->flatten(context);
    return node;
}

void IgnoreDir::flatten(const WalkIgnoreContext& context) {
    std::vector<const IgnoreDir*> chain;
    bool any_repo = false;
    for (const IgnoreDir* n = this; n != nullptr; n = n->parent_.get()) {
        chain.push_back(n);
        any_repo = any_repo || n->has_repo_;
    }
    auto add = [&](const std::shared_ptr<const IgnoreRules>& rules, const IgnoreDir* at) {
        if (!rules) return;
        Applied a{rules, at->entry_offset_, {}};
        // Walked paths are cut relative to the root here, so a pattern from higher up needs the
        // directories between put back: for rules of "/home/u" and the root "/home/u/proj" the
        // prefix is "proj/", and "src/a.c" is matched as "proj/src/a.c".
        if (at->above_root_) {
            std::string below = at->root_canonical_.substr(at->canonical_.size());
            if (!below.empty() && below.front() == '/') below.erase(0, 1);
            a.offset = root_offset_;
            a.prefix = below + "/";
        }
        applied_.push_back(std::move(a));
    };
    for (const IgnoreDir* n : chain) add(n->dot_ignore_, n);
    if (!any_repo) return;
    // The repository's top is still included before the loop stops, so the .gitignore files of an
    // outer repository have no say.
    for (const IgnoreDir* n : chain) {
        add(n->gitignore_, n);
        if (n->has_repo_) break;
    }
    for (const IgnoreDir* n : chain) {
        add(n->exclude_, n);
        if (n->has_repo_) break;
    }
    // Added with the repository's top as its base, so patterns with a slash are relative to that
    // directory.
    if (context.global_excludes)
        for (const IgnoreDir* n : chain)
            if (n->has_repo_) {
                add(context.global_excludes, n);
                break;
            }
}

IgnoreMatch IgnoreDir::match(std::string_view path, std::string_view name, bool is_dir) const {
    // Keeps its capacity between calls, and each thread has its own, so threads asking the same
    // node do not share it.
    thread_local std::string scratch;
    for (const Applied& a : applied_) {
        std::string_view rel = path.substr(std::min(a.offset, path.size()));
        if (!a.prefix.empty()) {
            scratch.assign(a.prefix);
            scratch.append(rel);
            rel = scratch;
        }
        const IgnoreMatch m = a.rules->match(rel, name, is_dir);
        if (m != IgnoreMatch::none) return m;
    }
    return IgnoreMatch::none;
}

}  // namespace zarvo::fs_search
