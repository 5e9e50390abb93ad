#include "languages/provision/install.hpp"

#include "env_discovery/find_in_path.hpp"
#include "languages/registry.hpp"

namespace zarvo::languages {

namespace {

bool satisfied(const LanguageRequirement& requirement, const std::string& path_env) {
    for (const auto& program : requirement.programs) {
        if (env_discovery::find_in_path(program, path_env)) return true;
    }
    return false;
}

std::string describe(const LanguageRequirement& requirement) {
    if (requirement.hint) return requirement.display + " (" + *requirement.hint + ")";
    return requirement.display;
}

}  // namespace

boost::asio::awaitable<void> install_extension(std::filesystem::path data_dir, std::string path_env, std::string id) {
    auto extension = find_extension(id);
    if (!extension) throw LanguageError{LanguageErrorKind::not_found, id};
    LanguageContext context{std::move(data_dir), std::move(path_env)};
    std::string missing;
    for (const auto& requirement : extension->requirements()) {
        if (satisfied(requirement, context.path_env)) continue;
        if (!missing.empty()) missing += "; ";
        missing += describe(requirement);
    }
    if (!missing.empty()) {
        throw LanguageError{LanguageErrorKind::unavailable, id + " requires " + missing + " to be installed first"};
    }
    auto installing = extension->install(std::move(context));
    co_await std::move(installing);
}

}  // namespace zarvo::languages
