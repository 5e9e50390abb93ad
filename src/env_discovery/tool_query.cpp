/*
 * Answers a question by running a command-line tool, or by repeating the output of an earlier run
 * whose conditions still hold. ask_tool first records the conditions (file stamps and a text of
 * the environment), then looks in the cache, and starts the tool only when nothing is remembered.
 * The output is stored under those earlier conditions, and only after a successful run during
 * which they held still. Where there is no cache or the program is not found, the run goes ahead
 * without one.
 */
#include "env_discovery/tool_query.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/probe_cache.hpp"
#include "env_discovery/program_query.hpp"
#include "runtime/process_spawn_env.hpp"
#include "wire/utf8.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zarvo::env_discovery {
namespace {

// The interpreter a "#!" line runs: its path, or for "#!/usr/bin/env name" the name along `path_text`.
std::optional<std::string> script_interpreter(const std::string& script, const std::string& path_text) {
    std::ifstream in(script, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || !line.starts_with("#!")) return std::nullopt;
    std::vector<std::string> words;
    std::size_t at = 2;
    // Two words are enough to tell a direct path from an "env" line: "#!/usr/bin/env python3"
    // gives "/usr/bin/env" and "python3", and the second is then looked up. Counting '\r' as a
    // separator keeps it out of the name in a script with CRLF line ends.
    while (words.size() < 2) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos) break;
        // A word that runs to the end of the line gives npos, which is cut to the line's size so
        // that the next search starts in range.
        at = std::min(line.find_first_of(" \t\r", start), line.size());
        words.push_back(line.substr(start, at - start));
    }
    if (words.empty()) return std::nullopt;
    if (words.size() == 2 && words[0].ends_with("/env")) return find_in_path(words[1], path_text);
    return words[0];
}

bool named(std::string_view name, const std::vector<std::string>& variables) {
    return std::any_of(variables.begin(), variables.end(), [&](const std::string& variable) {
        return variable.ends_with('_') ? name.starts_with(variable) : name == variable;
    });
}

// The PATH, the working folder and the named variables, as one text in a stable order.
std::string tool_environment(const std::vector<std::string>& variables, const std::string& path_text) {
    std::vector<std::string> entries;
    for (auto& entry : runtime::current_environment()) {
        const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
        // PATH is left out here because the text opens with the child's PATH, which may differ
        // from this process's own.
        if (name != "PATH" && named(name, variables)) entries.push_back(wire::utf8_lossy(entry));
    }
    // Without the sort, the same variables listed in another order would read as a changed
    // environment.
    std::sort(entries.begin(), entries.end());
    std::error_code ignored;
    std::string text = "PATH=" + wire::utf8_lossy(path_text) +
                       "\ncwd=" + wire::utf8_lossy(std::filesystem::current_path(ignored).string()) + "\n";
    for (const auto& entry : entries) text += entry + "\n";
    return text;
}

std::string command_line(const ToolQuery& query) {
    std::string text = query.program;
    for (const auto& arg : query.args) text += " " + arg;
    return text;
}

// What the answer will depend on, taken before the tool runs, so a change made while it runs
// shows as a change the next time; none when the program is not found.
std::optional<ProbeConditions> conditions_of(const ToolQuery& query, const std::string& path_text) {
    const auto program = find_in_path(query.program, path_text);
    if (!program) return std::nullopt;
    auto stamp = file_stamp(*program);
    if (!stamp) return std::nullopt;
    ProbeConditions conditions{std::move(*stamp), {}, tool_environment(query.variables, path_text)};
    // A program that does not begin with "#!" adds no interpreter stamp; its own stamp has to do.
    if (auto interpreter = script_interpreter(conditions.interpreter.path, path_text)) {
        conditions.folders.push_back(folder_stamp(canonical_or_self(*interpreter)));
    }
    for (const auto& file : query.files) conditions.folders.push_back(folder_stamp(file));
    return conditions;
}

bool settled(const ProbeConditions& conditions, std::int64_t started_ns) {
    // The program's stamp is recast as a folder stamp so that one test serves for both kinds.
    if (unsettled_since(FolderStamp{conditions.interpreter.path, conditions.interpreter.mtime_ns}, started_ns)) {
        return false;
    }
    return std::none_of(conditions.folders.begin(), conditions.folders.end(),
                        [&](const FolderStamp& folder) { return unsettled_since(folder, started_ns); });
}

}  // namespace

std::vector<std::string> in_folder_and_above(const std::string& folder, const std::string& name) {
    std::vector<std::string> files;
    // Nearest folder first: for "/a/b" the list is the file in "/a/b", then in "/a", then in "/".
    // The loop ends when there is no parent left.
    std::optional<std::string> at = folder;
    while (at) {
        files.push_back(join_path(*at, name));
        at = parent_path(*at);
    }
    return files;
}

boost::asio::awaitable<std::optional<std::string>> ask_tool(ToolQuery query, std::optional<std::string> path_text) {
    // The lookup has to follow the PATH the child will get, or the stamps would describe another
    // program than the one that runs; without an override that is this process's PATH.
    const std::string lookup = path_text ? *path_text : environment_variable("PATH").value_or("");
    const std::string subject = command_line(query);
    const auto cache = user_probe_cache();
    // Taken before the stamps, so the time span that settled checks covers both the stamping and
    // the run.
    const std::int64_t started_ns = wall_clock_ns();
    std::optional<ProbeConditions> conditions = cache ? conditions_of(query, lookup) : std::nullopt;
    if (conditions) {
        if (auto known = cache->answer(subject, ProbeFact::tool, conditions->interpreter, conditions->environment)) {
            // The outer optional says whether anything is remembered, the inner one holds the
            // answer; a remembered empty answer does not count and the tool runs.
            if (*known) co_return **known;
        }
    }
    auto options = discovery_spawn_options(query.program, query.args, path_text);
    options.stdin_mode = query.stdin_mode;
    auto output = co_await run_query(std::move(options));
    if (!output) co_return std::nullopt;
    std::string answer = wire::utf8_lossy(output->stdout_text);
    // A failed exit still hands its output to the caller, but is not remembered, so the next call
    // asks again.
    if (conditions && output->status.success() && settled(*conditions, started_ns)) {
        cache->remember(subject, ProbeFact::tool, std::move(*conditions), answer);
    }
    co_return answer;
}

}  // namespace zarvo::env_discovery
