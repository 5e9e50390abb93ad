#pragma once
// The walk every workspace search shares: the walker configuration with its entry filter,
// the names that are never entered, the display path and the walk-entry budget.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fs_search/walker.hpp"

namespace zarvo::fs_search {

/// At most this many walk entries are handled per search.
inline constexpr std::uint64_t walk_entry_budget = 50'000;

/// Names left out together with everything below them, compared in this order.
inline constexpr std::array<std::string_view, 10> skipped_dir_names = {
    "node_modules", ".git", "target", "dist", "build", ".next", ".turbo", ".cache", ".venv", "__pycache__"};

/// True when `name` is one of skipped_dir_names.
bool is_skipped_dir(std::string_view name);

/// Keeps the root and every entry whose name is not a skipped name (or not UTF-8).
bool walk_entry_filter(const WalkItem& entry);

/// The gitignore-aware walker of a search rooted at `root`, with the default thread count.
Walker build_walker(const std::string& root);

/// `path` relative to `root` (component-wise), as UTF-8, with '\' shown as '/'.
std::string display_rel_path(std::string_view path, std::string_view root);

/// True when `root` names a directory (symbolic links followed).
bool is_directory(const std::string& root);

}  // namespace zarvo::fs_search
