/*
 * Reads one directory in two passes. The first collects names and types from the kernel's listing
 * and notes the markers that affect ignore rules; the second builds the directory's rules from
 * those markers and keeps the entries that pass them, the hidden rule and the caller's filter. The
 * descriptor is closed between the passes, so the second works from the collected names alone.
 */
#include "fs_search/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarvo::fs_search {
namespace {

EntryType type_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryType::directory;
    if (S_ISREG(mode)) return EntryType::regular;
    if (S_ISLNK(mode)) return EntryType::symlink;
    return EntryType::other;
}

// A link is reported as a link, never as its target, and an entry whose stat fails becomes other.
EntryType type_of_dirent(int dir_fd, unsigned char d_type, const char* name) {
    switch (d_type) {
    case DT_DIR: return EntryType::directory;
    case DT_REG: return EntryType::regular;
    case DT_LNK: return EntryType::symlink;
    case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing; only then is a stat needed.
        struct stat st {};
        if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::other;
        return type_of_mode(st.st_mode);
    }
    default: return EntryType::other;
    }
}

void note_marker(int dir_fd, std::string_view name, EntryType type, DirectoryMarkers& markers) {
    if (name == ".ignore") {
        markers.has_dot_ignore = true;
    } else if (name == ".gitignore") {
        markers.has_gitignore = true;
    } else if (name == ".git" || name == ".jj") {
        struct stat st {};
        // A marker that is a link counts only when its target exists.
        const bool exists = type != EntryType::symlink || ::fstatat(dir_fd, std::string(name).c_str(), &st, 0) == 0;
        if (!exists) return;
        markers.has_repo = true;
        if (name == ".git") {
            markers.has_dot_git = true;
            // The stat above runs only for a link, so st holds a mode just in that case; for the
            // rest the listed type decides.
            markers.dot_git_is_file = type == EntryType::regular || (type == EntryType::symlink && S_ISREG(st.st_mode));
        }
    }
}

// Names are kept as offsets because the shared string may move as it grows: "src" followed by
// "a.txt" gives {0, 3} and {3, 5}.
struct RawEntry {
    std::size_t name_at;
    std::size_t name_len;
    EntryType type;
};

}  // namespace

DirectoryListing list_directory(const std::string& path, std::size_t depth,
                                const std::shared_ptr<const IgnoreDir>& parent, const WalkIgnoreContext& context,
                                const EntryFilter& filter) {
    DirectoryListing out;
    // O_DIRECTORY makes the open fail on anything but a directory; at depth 0 a link to one is
    // accepted.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (depth > 0) flags |= O_NOFOLLOW;  // a directory swapped for a link is not followed
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // The ignore pointer stays null here, so error has to be checked before it is used.
        out.error = errno;
        return out;
    }
    // These buffers keep their capacity from one directory to the next on the same thread. The
    // filter must not list a directory itself, since that would clear them while the second pass
    // is reading.
    thread_local std::string names;
    thread_local std::vector<RawEntry> raw;
    thread_local std::vector<char> listing(32 * 1024);
    names.clear();
    raw.clear();
    DirectoryMarkers markers;
    // The raw listing call: no descriptor checks or allocations per directory, and the entry
    // types come with the names.
    for (;;) {
        const ssize_t n = ::getdents64(fd, listing.data(), listing.size());
        if (n <= 0) break;  // an error part way counts as the end of the listing
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(listing.data() + at);
            // Records vary in length. Stepping on before the test for "." and ".." keeps the
            // continue from reading the same record again.
            at += d->d_reclen;
            const char* name_ptr = d->d_name;
            if (name_ptr[0] == '.' && (name_ptr[1] == '\0' || (name_ptr[1] == '.' && name_ptr[2] == '\0'))) continue;
            const std::size_t len = std::strlen(name_ptr);
            const EntryType type = type_of_dirent(fd, d->d_type, name_ptr);
            if (name_ptr[0] == '.') note_marker(fd, std::string_view(name_ptr, len), type, markers);
            raw.push_back({names.size(), len, type});
            names.append(name_ptr, len);
        }
    }
    ::close(fd);

    // Built only after the whole listing, because an ignore file may be listed after entries it
    // governs.
    out.ignore = IgnoreDir::for_walked_dir(parent, path, markers, context);
    const bool slash = !path.empty() && path.back() == '/';
    std::string child;
    for (const RawEntry& e : raw) {
        const std::string_view name(names.data() + e.name_at, e.name_len);
        child.assign(path);
        if (!slash) child.push_back('/');
        // For path "/a/b" and name "c.txt" the child is "/a/b/c.txt" and the offset 5; for path
        // "/" no second slash is added and the offset is 1.
        const std::size_t name_offset = child.size();
        child.append(name);
        const bool is_dir = e.type == EntryType::directory;
        const IgnoreMatch m = out.ignore->match(child, name, is_dir);
        if (m == IgnoreMatch::ignore) continue;
        if (m == IgnoreMatch::none && name.front() == '.') continue;  // hidden unless whitelisted
        if (filter) {
            // The filter comes last and sees only entries that passed the other rules, one level
            // deeper than the directory.
            const WalkItem item{child, name, depth + 1, e.type, 0};
            if (!filter(item)) continue;
        }
        out.children.push_back({child, name_offset, e.type});
    }
    return out;
}

}  // namespace zarvo::fs_search
