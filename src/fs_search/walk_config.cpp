/*
 * Sets up the walk that the searches share and turns walked paths into text for display. The entry
 * filter travels inside the walker's configuration and judges entries by name. Display paths come
 * from a cheap prefix cut, with a comparison by components when the two texts are spelled
 * differently.
 */
#include "fs_search/walk_config.hpp"

#include <sys/stat.h>

#include <vector>

#include "wire/utf8.hpp"

namespace zarvo::fs_search {
namespace {

// Path components as a path library sees them: empty components and "." after the first
// component dropped.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    // The leading slash is a component of its own, so "/a" and "a" never compare equal.
    if (p.starts_with('/')) out.push_back("/");
    std::size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        const std::size_t start = i;
        while (i < p.size() && p[i] != '/') ++i;
        if (i == start) break;
        const std::string_view c = p.substr(start, i - start);
        // "./a" keeps its dot, while "a/./b" becomes "a", "b".
        if (c == "." && !(out.empty() && start == 0)) continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

bool is_skipped_dir(std::string_view name) {
    for (std::string_view skipped : skipped_dir_names)
        if (skipped.size() == name.size() && skipped == name) return true;
    return false;
}

bool walk_entry_filter(const WalkItem& entry) {
    // The root is searched even when it is itself called "build".
    if (entry.depth == 0) return true;
    const std::string_view name = entry.name.empty() ? entry.path : entry.name;
    if (!wire::is_valid_utf8(name)) return true;
    // The type is not looked at, so a regular file named "target" is dropped too.
    return !is_skipped_dir(name);
}

Walker build_walker(const std::string& root) {
    return Walker(WalkerConfig{root, &walk_entry_filter, default_walker_threads()});
}

std::string display_rel_path(std::string_view path, std::string_view root) {
    std::string_view rel = path;
    // The walk produces root + '/' + components, so the plain prefix test settles nearly all.
    if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/' || root.ends_with('/'))) {
        // The separator test above keeps root "/w/app" from claiming "/w/app2/x".
        rel = path.substr(root.size());
        while (rel.starts_with('/')) rel.remove_prefix(1);
    } else {
        // Handles roots such as "/w//app", which is no text prefix of "/w/app/x" but has matching
        // components, giving "x".
        const auto pc = components(path);
        const auto rc = components(root);
        bool prefix = rc.size() <= pc.size();
        for (std::size_t i = 0; prefix && i < rc.size(); ++i) prefix = pc[i] == rc[i];
        if (prefix) {
            std::string joined;
            for (std::size_t i = rc.size(); i < pc.size(); ++i) {
                if (!joined.empty()) joined.push_back('/');
                joined.append(pc[i]);
            }
            std::string out = wire::utf8_lossy(joined);
            for (char& c : out)
                if (c == '\\') c = '/';
            return out;
        }
    }
    // A path outside the root arrives here uncut and is shown whole.
    std::string out = wire::utf8_lossy(rel);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool is_directory(const std::string& root) {
    struct stat st {};
    return ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zarvo::fs_search
