/*
 * Builds the extensions anew on each call and picks one by exact id, so the caller owns the result
 * and calls share no extension object.
 */
#include "languages/registry.hpp"

#include "languages/extensions/basedpyright.hpp"
#include "languages/extensions/environment_servers.hpp"

namespace zarvo::languages {

std::vector<std::unique_ptr<LanguageExtension>> builtin_extensions() {
    std::vector<std::unique_ptr<LanguageExtension>> extensions;
    extensions.push_back(std::make_unique<BasedpyrightExtension>());
    extensions.push_back(std::make_unique<RLanguageServerExtension>());
    extensions.push_back(std::make_unique<JuliaLanguageServerExtension>());
    return extensions;
}

std::unique_ptr<LanguageExtension> find_extension(std::string_view id) {
    for (auto& extension : builtin_extensions()) {
        // The pointer is moved out of the temporary list, which then destroys the other
        // extensions; an unknown id gives null.
        if (extension->id() == id) return std::move(extension);
    }
    return nullptr;
}

}  // namespace zarvo::languages
