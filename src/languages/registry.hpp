#pragma once
// The built-in language extensions, fixed at build time.

#include "languages/language_extension.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace zarvo::languages {

/// The Python, R and Julia extensions, in that order, freshly made on every call.
std::vector<std::unique_ptr<LanguageExtension>> builtin_extensions();

/// The first built-in extension whose id is exactly `id`.
std::unique_ptr<LanguageExtension> find_extension(std::string_view id);

}  // namespace zarvo::languages
