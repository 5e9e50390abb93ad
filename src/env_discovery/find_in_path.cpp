/*
 * Looks a tool up by trying the PATH entries from left to right and stopping at the first regular
 * file; nothing is started.
 */
#include "env_discovery/find_in_path.hpp"

#include "env_discovery/paths.hpp"
#include "runtime/program_lookup.hpp"

namespace zarvo::env_discovery {

// The views point into the caller's text, which must outlive them. Empty entries are kept:
// "/a::/b" gives "/a", "" and "/b".
std::vector<std::string_view> split_path_text(std::string_view path_text) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path_text.find(':', start);
        if (end == std::string_view::npos) {
            entries.push_back(path_text.substr(start));
            return entries;
        }
        entries.push_back(path_text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<std::string> find_in_path(std::string_view name, std::string_view path_text) {
    for (std::string_view entry : split_path_text(path_text)) {
        std::string candidate = join_path(entry, name);
        if (is_regular_file(candidate)) return runtime::anchored_in_our_directory(std::move(candidate));
    }
    return std::nullopt;
}

}  // namespace zarvo::env_discovery
