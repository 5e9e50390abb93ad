#pragma once
// Reading one directory for the walker: its entries with their types from the listing
// itself, the ignore rules its listing reveals, and the entries that survive them.
#include <memory>
#include <string>
#include <vector>

#include "fs_search/ignore_stack.hpp"
#include "fs_search/walker.hpp"

namespace zarvo::fs_search {

struct ListedChild {
    std::string path;
    std::size_t name_offset = 0;
    EntryType type = EntryType::other;
};

struct DirectoryListing {
    int error = 0;  // the directory could not be opened
    std::shared_ptr<const IgnoreDir> ignore;
    std::vector<ListedChild> children;  // kept entries, in listing order
};

/// Lists `path` (at `depth`) under the rules of `parent`, applying ignore rules, the hidden
/// rule and `filter` to each entry.
DirectoryListing list_directory(const std::string& path, std::size_t depth,
                                const std::shared_ptr<const IgnoreDir>& parent, const WalkIgnoreContext& context,
                                const EntryFilter& filter);

}  // namespace zarvo::fs_search
