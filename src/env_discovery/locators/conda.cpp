/*
 * Finds conda environments by asking conda for its prefixes and, when that gives no answer or an
 * empty list, by reading the environments file in the home directory. Each prefix becomes a record
 * only if Python, R or Julia is found in it. The availability check is looser than the search: an
 * existing install directory is enough, even when conda is not on the PATH.
 */
#include "env_discovery/locators/conda.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/program_query.hpp"
#include "env_discovery/pyvenv.hpp"
#include "env_discovery/venv_check.hpp"
#include "shell_env.hpp"
#include "wire/utf8.hpp"

#include <boost/json/parse.hpp>

namespace zarvo::env_discovery {
namespace {

std::vector<std::string> conda_install_roots() {
    std::vector<std::string> roots;
    if (auto home = home_text()) {
        for (const char* dir : {"miniconda3", "miniconda", "anaconda3", "anaconda", "miniforge3", "mambaforge"}) {
            roots.push_back(join_path(*home, dir));
        }
    }
    for (const char* dir : {"/opt/conda", "/opt/miniconda3", "/opt/anaconda3"}) roots.emplace_back(dir);
    return roots;
}

// The text elements of the "envs" array of `conda info --json`; none without such an array.
std::optional<std::vector<std::string>> parse_conda_envs(const std::string& answer) {
    // With an error code passed in, malformed JSON is reported through it instead of being thrown,
    // so bad output ends as no answer.
    boost::system::error_code ec;
    const boost::json::value document = boost::json::parse(answer, ec);
    if (ec || !document.is_object()) return std::nullopt;
    const auto* member = document.as_object().if_contains("envs");
    if (!member || !member->is_array()) return std::nullopt;
    std::vector<std::string> prefixes;
    for (const auto& element : member->as_array()) {
        if (element.is_string()) prefixes.emplace_back(element.as_string());
    }
    return prefixes;
}

// Built outside the coroutine: g++ 12 cannot keep brace-initialised temporaries across co_await.
std::string conda_program() { return "conda"; }
std::vector<std::string> conda_query_args() { return {"info", "--json"}; }

// A query without output and an answer that cannot be parsed both come back as nullopt, and locate
// treats either like an empty list.
boost::asio::awaitable<std::optional<std::vector<std::string>>> query_conda(std::string path_text) {
    auto output = co_await run_query(conda_program(), conda_query_args(), std::move(path_text));
    if (!output) co_return std::nullopt;
    co_return parse_conda_envs(output->stdout_text);
}

// The existing prefixes listed in <home>/.conda/environments.txt, lines taken untrimmed.
std::vector<std::string> environments_file_prefixes() {
    std::vector<std::string> prefixes;
    auto home = home_text();
    if (!home) return prefixes;
    auto text = read_file(join_path(join_path(*home, ".conda"), "environments.txt"));
    if (!text || !wire::is_valid_utf8(*text)) return prefixes;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline, so npos has to be handled apart: npos + 1 wraps to 0,
        // and the loop would read the same line forever.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The trimmed text only decides whether a line is blank or a comment. The path itself
        // keeps its spaces, since a directory name may begin or end with one.
        const std::string_view content = trim_unicode_space(line);
        if (content.empty() || content.front() == '#') continue;
        std::string prefix(line);
        if (path_exists(prefix)) prefixes.push_back(std::move(prefix));
    }
    return prefixes;
}

// All three runtimes are recorded when present, but the first found in the order Python, R, Julia
// sets the main path and the language. A prefix holding both Python and R is thus a Python record
// whose runtime_paths.r is set too. The version is read here for Python only.
std::optional<RuntimeEnvironment> prefix_record(const std::string& prefix) {
    RuntimeEnvironment env;
    const std::string python = interpreter_path(prefix);
    if (path_exists(python)) env.runtime_paths.python = python;
    env.runtime_paths.r = prefix_bin_path(prefix, "R");
    env.runtime_paths.julia = prefix_bin_path(prefix, "julia");
    if (env.runtime_paths.python) {
        env.python_path = *env.runtime_paths.python;
        env.language.emplace("python");
        env.version = read_pyvenv_version(prefix);
    } else if (env.runtime_paths.r) {
        env.python_path = *env.runtime_paths.r;
        env.language.emplace("r");
    } else if (env.runtime_paths.julia) {
        env.python_path = *env.runtime_paths.julia;
        env.language.emplace("julia");
    } else {
        return std::nullopt;
    }
    env.kind = EnvironmentKind::conda;
    env.name = component_name(prefix);
    env.prefix = prefix;
    env.package_manager = PackageManager::conda;
    env.metadata = metadata_of("source", "conda");
    return env;
}

}  // namespace

boost::asio::awaitable<bool> CondaLocator::is_available(std::string path_text) {
    if (find_in_path("conda", path_text)) co_return true;
    for (const auto& root : conda_install_roots()) {
        if (path_exists(root)) co_return true;
    }
    co_return false;
}

boost::asio::awaitable<std::vector<RuntimeEnvironment>> CondaLocator::locate(std::string path_text) {
    auto prefixes = co_await query_conda(std::move(path_text));
    // This covers a conda that could not be asked as well as one that listed nothing.
    if (!prefixes || prefixes->empty()) prefixes = environments_file_prefixes();
    std::vector<RuntimeEnvironment> environments;
    for (const auto& prefix : *prefixes) {
        if (auto env = prefix_record(prefix)) environments.push_back(std::move(*env));
    }
    co_await apply_version_rule(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
