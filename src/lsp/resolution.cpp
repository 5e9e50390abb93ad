/*
 * Turns a request into the program that will serve it and the key under which that server is
 * shared. An override decides alone, taken from the request or else from the settings for its
 * language; without one, the built-in extensions for the language are tried in priority order.
 * Each lookup yields the executable, its arguments and a record of where it was found, and failure
 * is an exception rather than an empty result. LspManager resolves first and then builds the key
 * from the result, since the key contains the resolved executable and arguments.
 */
#include "lsp/resolution.hpp"

#include "env_discovery/find_in_path.hpp"
#include "languages/language_extension.hpp"
#include "languages/registry.hpp"
#include "runtime/program_lookup.hpp"
#include "wire/utf8.hpp"
#include "wire/writer.hpp"

#include <algorithm>

namespace zarvo::lsp {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) { return wire::utf8_lossy(path.native()); }

std::size_t component_count(const std::string& command) {
    return static_cast<std::size_t>(std::distance(fs::path(command).begin(), fs::path(command).end()));
}

std::optional<std::string> find_override(const LspCommandOverride& command_override, const LspAcquireRequest& request,
                                         const std::string& path_env) {
    const std::string& command = command_override.command;
    if (component_count(command) <= 1) {
        // The request's environment is searched before PATH, so a server installed there wins over
        // a system-wide one of the same name.
        if (auto found = find_in_environment(command, request.environment_path)) return path_text(*found);
        return env_discovery::find_in_path(command, path_env);
    }
    // The server starts in the workspace, where a relative name would lead to another file or none.
    if (languages::regular_file_exists(command)) return runtime::anchored_in_our_directory(command);
    // There is no fallback to PATH here; resolve_server turns the empty result into an Unavailable
    // error.
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_in_environment(const std::string& command, const std::optional<std::string>& environment) {
    if (!environment) return std::nullopt;
    const fs::path e(*environment);
    const std::string exe = command + ".exe";
    for (const fs::path& candidate : {e / "bin" / command, e / "Scripts" / command, e / "Scripts" / exe,
                                      e / "Library" / "bin" / command, e / "Library" / "bin" / exe, e / exe}) {
        if (languages::regular_file_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

LspServerResolution resolve_server(const fs::path& data_dir, const LspAcquireRequest& request,
                                   const LspSettings& settings, const std::string& path_env) {
    // The request's own override hides the one in the settings completely; the two are not merged.
    const LspCommandOverride* chosen =
        request.command_override ? &*request.command_override : settings.languages.find(request.language);
    if (chosen) {
        auto found = find_override(*chosen, request, path_env);
        // A missing override ends the resolution instead of falling through to the built-in
        // servers, so a mistyped command is reported.
        if (!found) throw LspError{LspErrorKind::unavailable, "override executable not found: " + chosen->command};
        return {request.language + "-override", request.language, *found, chosen->args, LspResolutionSource::override_};
    }

    std::vector<std::unique_ptr<languages::LanguageExtension>> candidates;
    for (auto& extension : languages::builtin_extensions()) {
        if (extension->language() != request.language) continue;
        // Only extensions for the requested language are prepared, before their command or managed
        // binary is asked for.
        extension->prepare();
        candidates.push_back(std::move(extension));
    }
    // Lower numbers come first, and the stable sort keeps registry order among equal priorities.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
    if (candidates.empty()) {
        throw LspError{LspErrorKind::unavailable, "no language-server specs registered for " + request.language};
    }
    const languages::LanguageContext context{data_dir, ""};
    // All three places are tried for one candidate before the next, so a priority 1 server found
    // only on PATH beats a priority 2 server with a managed installation.
    for (const auto& candidate : candidates) {
        const std::string command = candidate->command();
        if (auto managed = candidate->managed_binary(context)) {
            return {candidate->id(), request.language, path_text(*managed), candidate->args(),
                    LspResolutionSource::managed};
        }
        if (auto found = find_in_environment(command, request.environment_path)) {
            return {candidate->id(), request.language, path_text(*found), candidate->args(),
                    LspResolutionSource::environment};
        }
        if (auto found = env_discovery::find_in_path(command, path_env)) {
            return {candidate->id(), request.language, *found, candidate->args(), LspResolutionSource::path};
        }
    }
    // The candidates are not empty here, so front() is valid and names the preferred server to
    // install.
    throw LspError{LspErrorKind::unavailable, "no " + request.language + " language server found; install " +
                                                  candidates.front()->command() + " or configure an override"};
}

std::string make_session_key(const LspServerResolution& resolution, const LspAcquireRequest& request) {
    // The arguments belong to the key: an override whose args were edited while its server runs
    // names a different server, which the next editor gets instead of the one started before the
    // edit. As a JSON array they stay apart from the bars that separate the other parts.
    return resolution.spec_id + "|" + request.root_uri + "|" + request.environment_identity.value_or("") + "|" +
           resolution.executable + "|" + wire::to_json(resolution.args);
}

}  // namespace zarvo::lsp
