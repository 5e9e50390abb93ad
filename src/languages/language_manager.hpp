#pragma once
#include <filesystem>
#include <memory>

#include "runtime/child_groups.hpp"

namespace zarvo::languages {

/// Managed state: the application's local data directory, under which managed language tools live,
/// and the installs running into it, which quitting ends.
struct LanguageManager {
    std::filesystem::path dir;
    std::shared_ptr<runtime::ChildGroups> installs = std::make_shared<runtime::ChildGroups>();
};

}  // namespace zarvo::languages
