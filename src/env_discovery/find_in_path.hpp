#pragma once
// Looking a tool up on a PATH text to decide whether a source of environments exists at all.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::env_discovery {

/// The first `<entry>/<name>` along the ':'-separated `path_text` that is a regular file (an empty
/// entry gives the bare name, relative to the working directory). One found through a relative entry
/// is named from our working directory, so a program started from the answer in another folder is
/// the file found. Execute permission does not matter: the file's presence is what tells that the
/// tool is installed.
std::optional<std::string> find_in_path(std::string_view name, std::string_view path_text);

/// The entries of a PATH text split at every ':' (an empty text is one empty entry).
std::vector<std::string_view> split_path_text(std::string_view path_text);

}  // namespace zarvo::env_discovery
