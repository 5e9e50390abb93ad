#pragma once
// The text a save writes: the overrides, with what the user wrote beside them in the file it
// replaces kept byte for byte.

#include "lsp/types.hpp"

#include <string>
#include <string_view>

namespace zarvo::lsp {

/// The file a save writes in place of `old_text`: the "languages" member where the old file had it,
/// else last, and each other member of the old top-level object as it was written. An override
/// keeps the other members of its entry in the old file as written, its "command" and "args" where
/// they stood there. Only "languages" when the old text is not one JSON object.
std::string settings_file_text(std::string_view old_text, const LspSettings& settings);

}  // namespace zarvo::lsp
