#pragma once
#include <filesystem>

namespace zarvo::languages {

/// Managed state: the application's local data directory, under which managed language tools live.
struct LanguageManager {
    std::filesystem::path dir;
};

}  // namespace zarvo::languages
