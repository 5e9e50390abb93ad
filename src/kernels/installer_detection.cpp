/*
 * Decides which package manager put a kernel's package into its environment, trying the cheapest
 * evidence first. jupyter_kernel_capability maps the language to a package, looks for it among the
 * file names in conda-meta, and for ipykernel alone goes on to a remembered answer or a run of the
 * environment's Python. Whatever cannot be settled comes out as unknown.
 */
#include "kernels/installer_detection.hpp"

#include "env_discovery/interpreter_probe.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/program_query.hpp"
#include "shell_env.hpp"
#include "wire/reader.hpp"
#include "wire/utf8.hpp"
#include "wire/writer.hpp"

namespace zarvo::kernels {
namespace {

namespace ed = env_discovery;
using env_discovery::KernelInstaller;

// A distribution without an INSTALLER file reads as None, which the "or ''" prints as empty text;
// a missing distribution raises, so Python exits with a failure.
constexpr std::string_view installer_query =
    "import importlib.metadata as m; print(m.distribution('ipykernel').read_text('INSTALLER') or '', end='')";

// A remembered answer is the installer's JSON text, so the wire description stays the one table of
// names; a text of any other shape counts as unknown, as an unlabeled install does.
KernelInstaller remembered_installer(const std::optional<std::string>& text) {
    try {
        if (text) return wire::from_json<KernelInstaller>(*text);
    } catch (const std::exception&) {
    }
    return KernelInstaller::unknown;
}

KernelInstaller installer_from_answer(const std::string& answer) {
    const std::string text = wire::utf8_lossy(answer);
    // The marker may end in a newline, so "pip\n" has to be trimmed before the exact comparisons
    // below.
    const std::string_view marker = trim_unicode_space(text);
    if (marker == "conda") return KernelInstaller::conda;
    if (marker == "pip") return KernelInstaller::pip;
    return KernelInstaller::unknown;
}

}  // namespace

std::optional<std::string> kernel_package(const std::string& language) {
    if (language == "python") return "ipykernel";
    if (language == "r") return "r-irkernel";
    return std::nullopt;
}

bool conda_meta_has(const std::string& prefix, const std::string& package) {
    auto entries = ed::list_directory(ed::join_path(prefix, "conda-meta"));
    if (!entries) return false;
    const std::string start = package + "-";
    for (const auto& entry : *entries) {
        const std::string name = wire::utf8_lossy(entry);
        // The dash in `start` ends the package name: "ipykernel-1.json" matches,
        // "ipykernel_x-1.json" does not.
        if (name.starts_with(start) && name.ends_with(".json")) return true;
    }
    return false;
}

boost::asio::awaitable<KernelInstaller> jupyter_kernel_capability(env_discovery::JupyterKernel kernel,
                                                                  std::string path_text) {
    const auto package = kernel_package(kernel.language);
    if (!package || !kernel.environment) co_return KernelInstaller::unknown;
    if (conda_meta_has(kernel.environment->prefix, *package)) co_return KernelInstaller::conda;
    const auto& python = kernel.environment->runtime_paths.python;
    if (*package != "ipykernel" || !python) co_return KernelInstaller::unknown;
    ed::InterpreterProbe probe(*python, ed::ProbeFact::installer);
    if (auto known = probe.remembered()) co_return remembered_installer(*known);
    auto output = co_await ed::run_query(*python, probe.python_args(installer_query), std::move(path_text));
    if (!output) co_return KernelInstaller::unknown;
    const std::string answer = probe.take_folders(std::move(output->stdout_text));
    const KernelInstaller installer =
        output->status.success() ? installer_from_answer(answer) : KernelInstaller::unknown;
    // A run that exits with a failure is passed on as unknown together with its status, while one
    // that gave no output object has returned above and is not remembered.
    probe.remember(wire::to_json(installer), output->status);
    co_return installer;
}

}  // namespace zarvo::kernels
