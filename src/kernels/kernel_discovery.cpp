/*
 * Builds the kernel list from kernelspec directories, discovered environments and short runs of
 * jupyter and Python. Each readable kernelspec becomes a kernel and is linked to an environment by
 * comparing interpreter keys, which also records that environment's Python in the shared set
 * `covered`. Environments whose Python is not in that set are probed for ipykernel and get a
 * synthesized kernel if the import works. Installers are then filled in over the finished list. A
 * jupyter, interpreter or kernelspec that gives no usable answer shortens the list or leaves a
 * default instead of stopping the discovery.
 */
#include "kernels/kernel_discovery.hpp"

#include "env_discovery/concurrent.hpp"
#include "env_discovery/environment_key.hpp"
#include "env_discovery/interpreter_probe.hpp"
#include "env_discovery/orchestrator.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/probe_cache.hpp"
#include "env_discovery/program_query.hpp"
#include "env_discovery/tool_query.hpp"
#include "env_discovery/venv_check.hpp"
#include "kernels/extensions/spec_name.hpp"
#include "kernels/installer_detection.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "kernels/provision.hpp"
#include "kernels/siphash.hpp"
#include "runtime/deadline.hpp"
#include "wire/utf8.hpp"

#include <boost/json/parse.hpp>

#include <cstdio>
#include <set>

namespace zarvo::kernels {
namespace {

namespace ed = env_discovery;

// jupyter's answer moves with its variables and the environment its interpreter runs in; it reads
// no configuration file. Built outside the coroutine: g++ 12 cannot keep brace-initialised
// temporaries across co_await.
ed::ToolQuery jupyter_paths_query() {
    return ed::ToolQuery{"jupyter",
                         {"--paths", "--json"},
                         {"JUPYTER_", "XDG_", "PYTHONPATH", "PYTHONHOME", "PYTHONUSERBASE", "PYTHONNOUSERSITE",
                          "PYTHONSAFEPATH", "VIRTUAL_ENV", "CONDA_PREFIX", "HOME"},
                         {},
                         runtime::Stdio::null};
}

// Text that is not JSON or lacks a "data" array gives an empty list, and elements that are not
// strings are passed over: {"data": ["/a", 1, "/b"]} gives "/a" and "/b".
std::vector<std::string> parse_data_dirs(const std::string& answer) {
    std::vector<std::string> dirs;
    boost::system::error_code ec;
    const boost::json::value document = boost::json::parse(answer, ec);
    if (ec || !document.is_object()) return dirs;
    const auto* data = document.as_object().if_contains("data");
    if (!data || !data->is_array()) return dirs;
    for (const auto& element : data->as_array()) {
        if (element.is_string()) dirs.emplace_back(element.as_string());
    }
    return dirs;
}

// The R of R's home beside the launcher `r` lists: "<x>/lib/R/bin/R" for "<x>/bin/R". R installs
// the two as copies of one script, not links, and IRkernel writes the R of R's home into the
// kernelspec it registers.
std::optional<std::string> r_home_program(const std::string& r) {
    const auto bin = ed::parent_path(r);
    const auto above = bin ? ed::parent_path(*bin) : std::nullopt;
    if (!above) return std::nullopt;
    return ed::join_path(ed::join_path(ed::join_path(ed::join_path(*above, "lib"), "R"), "bin"), "R");
}

// Whether a program of `key` runs in `env`: its interpreter, one of its other runtimes, or the R of
// its R's home.
bool runs_in(const std::string& key, const RuntimeEnvironment& env) {
    // `key` must come from environment_key, because it is compared with keys and not with plain
    // paths.
    if (ed::environment_key(env.python_path) == key) return true;
    for (const auto* runtime : {&env.runtime_paths.python, &env.runtime_paths.r, &env.runtime_paths.julia}) {
        // A runtime that is the same path as python_path was settled by the comparison above, so
        // its key is not computed again.
        if (!*runtime || **runtime == env.python_path || ed::same_components(**runtime, env.python_path)) continue;
        if (ed::environment_key(**runtime) == key) return true;
    }
    const auto home_r = env.runtime_paths.r ? r_home_program(*env.runtime_paths.r) : std::nullopt;
    return home_r && ed::environment_key(*home_r) == key;
}

// The first environment a program of `interpreter` runs in: a kernelspec starting /usr/bin/python3
// runs the system Python, not a virtual environment whose interpreter merely links to it.
const RuntimeEnvironment* linked_environment(const std::string& interpreter,
                                             const std::vector<RuntimeEnvironment>& envs) {
    // The key is computed once for the whole search. When several environments match, their order
    // in `envs` decides, and the pointer returned is valid only as long as that vector is left
    // unchanged.
    const std::string key = ed::environment_key(interpreter);
    for (const auto& env : envs) {
        if (runs_in(key, env)) return &env;
    }
    return nullptr;
}

// An unreadable "kernel.json" yields no kernel and covers nothing, so its environment can still
// get a synthesized one. Missing texts do not drop the kernel: the directory's name stands in for
// the display name and "unknown" for the language.
std::optional<JupyterKernel> registered_kernel(const KernelspecEntry& entry,
                                               const std::vector<RuntimeEnvironment>& envs,
                                               std::set<std::string>& covered) {
    auto document = read_kernel_json(entry.kernel_json);
    if (!document) return std::nullopt;
    JupyterKernel kernel;
    kernel.name = entry.name;
    kernel.display_name = json_text(*document, "display_name").value_or(entry.name);
    kernel.language = json_text(*document, "language").value_or("unknown");
    kernel.argv = json_argv(*document);
    kernel.spec_dir = ed::parent_path(entry.kernel_json);
    kernel.source = env_discovery::KernelSource::registered;
    // A kernelspec without argv, or whose program belongs to none of the environments, is still
    // listed, but with no environment attached.
    if (!kernel.argv.empty()) {
        if (const auto* env = linked_environment(kernel.argv.front(), envs)) {
            kernel.environment = *env;
            // Coverage goes by the environment's Python whatever language the kernelspec has, so a
            // linked R kernelspec also keeps a Python kernel from being synthesized there.
            if (env->runtime_paths.python) covered.insert(ed::environment_key(*env->runtime_paths.python));
        }
    }
    return kernel;
}

// The environment must have a Python, since its path is dereferenced unchecked;
// uncovered_environments selects only such environments. `spec_dir` is not set because no
// directory stands behind this kernel.
JupyterKernel synthesized_kernel(const RuntimeEnvironment& env) {
    JupyterKernel kernel;
    kernel.name = synthesized_kernel_name(env.prefix, *env.runtime_paths.python);
    kernel.display_name = synthesized_display_name(env);
    kernel.language = "python";
    // "{connection_file}" stays literal: it is Jupyter's placeholder, replaced with the real path
    // when a kernel is started.
    kernel.argv = {wire::utf8_lossy(*env.runtime_paths.python), "-m", "ipykernel_launcher", "-f", "{connection_file}"};
    kernel.source = env_discovery::KernelSource::synthesized;
    kernel.environment = env;
    return kernel;
}

boost::asio::awaitable<bool> probe_ipykernel(std::string python) {
    ed::InterpreterProbe probe(python, ed::ProbeFact::ipykernel);
    if (auto known = probe.remembered()) co_return *known == "yes";
    auto output = co_await ed::run_query(std::move(python), probe.python_args("import ipykernel"), std::nullopt);
    // Without an output object the answer is false but is not remembered, so a failure to run the
    // query does not settle the question for later calls.
    if (!output) co_return false;
    const bool found = output->status.success();
    // Only the exit status decides here, so the text take_folders returns is dropped; the call
    // still comes before remember, as it does for the installer probe.
    probe.take_folders(std::move(output->stdout_text));
    probe.remember(found ? "yes" : "no", output->status);
    co_return found;
}

}  // namespace

std::string synthesized_kernel_name(const std::string& prefix, const std::string& interpreter) {
    std::string bytes = wire::utf8_lossy(prefix);
    // The byte 0xFF never occurs in UTF-8, so it marks where a text ends: prefix "/a" with
    // interpreter "/b" cannot produce the same bytes as the prefix "/a/b" alone.
    bytes.push_back(static_cast<char>(0xff));
    // Interpreters that share a folder share a prefix; every one but the environment's own
    // "bin/python" is told apart by its path.
    if (!ed::same_components(interpreter, ed::interpreter_path(prefix))) {
        bytes += wire::utf8_lossy(interpreter);
        bytes.push_back(static_cast<char>(0xff));
    }
    // A 64-bit value takes at most 16 hex digits, plus the terminating zero. The digits are not
    // padded, so a hash of 0x2a gives "python-2a"; padding them would change existing names.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(siphash13(0, 0, bytes)));
    return std::string("python-") + hex;
}

std::string synthesized_display_name(const RuntimeEnvironment& environment) {
    // An empty version counts as a missing one, which avoids a name with a trailing space after
    // "Python".
    std::string base =
        environment.version && !environment.version->empty() ? "Python " + *environment.version : std::string("Python");
    if (!environment.name) return base;
    return base + " ('" + *environment.name + "': " + std::string(ed::kind_label(environment.kind)) + ")";
}

boost::asio::awaitable<std::vector<std::string>> jupyter_reported_data_dirs(std::string path_text) {
    const std::optional<std::string> answer = co_await ed::ask_tool(jupyter_paths_query(), std::move(path_text));
    // No answer and an unusable answer both come out as an empty list, and discovery then goes on
    // with the fixed directories alone.
    co_return answer ? parse_data_dirs(*answer) : std::vector<std::string>{};
}

boost::asio::awaitable<bool> ipykernel_probe_with_timeout(std::string python, std::chrono::milliseconds deadline) {
    auto answer = co_await runtime::with_timeout(probe_ipykernel(std::move(python)), deadline);
    // An expired deadline leaves no value, which is reported in the same way as a failed import.
    co_return answer.value_or(false);
}

namespace {

// Kernelspecs of the fixed data directories, then the new names in the ones jupyter reports.
std::vector<KernelspecEntry> all_kernelspecs(const std::vector<std::string>& reported) {
    std::vector<KernelspecEntry> entries = list_kernelspecs();
    const std::vector<std::string> fixed = jupyter_data_dirs();
    // list_kernelspecs keeps its set of names to itself, so the set is rebuilt here. Without it, a
    // "python3" in a reported directory would be listed a second time beside the one from a fixed
    // directory.
    std::set<std::string> seen;
    for (const auto& entry : entries) seen.insert(entry.name);
    for (const auto& dir : reported) {
        // Directories already scanned are skipped, since their names are in `seen` and reading
        // them again would be wasted work. Comparing by components rather than by bytes is what
        // recognises another spelling of the same path.
        bool is_fixed = false;
        for (const auto& known : fixed) is_fixed = is_fixed || ed::same_components(dir, known);
        if (!is_fixed) scan_data_dir(dir, seen, entries);
    }
    return entries;
}

// The pointers refer into `environments`, so that vector must stay alive and unchanged until
// append_synthesized has finished. Leaving out environments without a Python is what makes the
// later unchecked dereferences valid.
std::vector<const RuntimeEnvironment*> uncovered_environments(const std::vector<RuntimeEnvironment>& environments,
                                                              const std::set<std::string>& covered) {
    std::vector<const RuntimeEnvironment*> uncovered;
    for (const auto& env : environments) {
        if (env.runtime_paths.python && !covered.contains(ed::environment_key(*env.runtime_paths.python))) {
            uncovered.push_back(&env);
        }
    }
    return uncovered;
}

boost::asio::awaitable<void> append_synthesized(std::vector<const RuntimeEnvironment*> uncovered,
                                                std::vector<JupyterKernel>& kernels) {
    // Each probe writes to the slot of its own index, so probes may finish in any order while the
    // loop below still appends kernels in environment order. With char instead of bool, each slot
    // is a separate byte and an ordinary reference.
    std::vector<char> has_ipykernel(uncovered.size(), 0);
    co_await ed::for_each_concurrently(
        uncovered.size(), ed::probe_concurrency(), [&](std::size_t i) -> boost::asio::awaitable<void> {
            has_ipykernel[i] = co_await ipykernel_probe_with_timeout(*uncovered[i]->runtime_paths.python);
        });
    for (std::size_t i = 0; i < uncovered.size(); ++i) {
        if (has_ipykernel[i]) kernels.push_back(synthesized_kernel(*uncovered[i]));
    }
}

boost::asio::awaitable<void> detect_installers(std::vector<JupyterKernel>& kernels, const std::string& path_text) {
    // Each task assigns only to its own element, and `kernels` must not grow or shrink while the
    // tasks run. The kernel and the path are passed by value, so each query works on its own
    // copies.
    co_await ed::for_each_concurrently(kernels.size(), 0, [&](std::size_t i) -> boost::asio::awaitable<void> {
        kernels[i].installer = co_await jupyter_kernel_capability(kernels[i], path_text);
    });
}

}  // namespace

boost::asio::awaitable<std::vector<JupyterKernel>> discover_kernels_with_envs(std::vector<std::string> workspace_roots,
                                                                              std::string path_text) {
    ed::DiscoveryOrchestrator orchestrator(std::move(workspace_roots), path_text);
    std::vector<RuntimeEnvironment> environments = co_await orchestrator.discover();
    // Names are set before any linking because registered_kernel and synthesized_kernel copy the
    // environment into the kernel; names set later would be missing from those copies.
    name_kernels(environments);
    const std::vector<std::string> reported = co_await jupyter_reported_data_dirs(path_text);

    std::vector<JupyterKernel> kernels;
    std::set<std::string> covered;
    for (const auto& entry : all_kernelspecs(reported)) {
        if (auto kernel = registered_kernel(entry, environments, covered)) kernels.push_back(std::move(*kernel));
    }
    // This has to wait until the loop above has seen every kernelspec. Started earlier, it could
    // synthesize a kernel for an environment that a later entry covers.
    co_await append_synthesized(uncovered_environments(environments, covered), kernels);
    co_await detect_installers(kernels, path_text);
    // One save at the end comes after both the ipykernel and the installer probes have had their
    // chance to remember answers.
    if (auto cache = ed::user_probe_cache()) cache->save();
    co_return kernels;
}

}  // namespace zarvo::kernels
