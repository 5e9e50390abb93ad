/*
 * Builds the ipc commands that list and discover kernels and that install, probe and remove them
 * in an environment. A provisioning handler picks the extension for the language and awaits that
 * extension's coroutine; the ones that change an environment also hand it the resolved path text
 * and the manager's installs, where the programs they start are recorded. An unknown language, or
 * a package manager other than conda when installing or removing, is refused before the extension
 * is asked to do anything.
 */
#include "kernels/commands.hpp"

#include "kernel/types/errors.hpp"
#include "kernels/kernel_discovery.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "kernels/mod.hpp"
#include "kernels/types.hpp"
#include "resolved_env.hpp"
#include "wire/writer.hpp"

namespace zarvo::kernels {
namespace {

namespace asio = boost::asio;

// Turns a missing extension into a thrown no_kernel error, so the handlers use the returned
// pointer without a null check. The caller owns the extension and must keep it until the coroutine
// obtained from it has finished, since that coroutine is a member function working on the object.
std::unique_ptr<KernelExtension> extension_for(const std::string& language) {
    auto extension = find_kernel_extension(language);
    if (!extension) throw KernelsError::no_kernel(language);
    return extension;
}

ipc::Command install_kernel_command() {
    return ipc::task_command<ipc::Nothing, std::string>(
        "install_kernel", "",
        [](ipc::CallContext& call, std::string language, RuntimeEnvironment environment,
           ipc::Channel<InstallProgress> on_progress) -> asio::awaitable<ipc::Nothing> {
            const auto kernels = call.state<KernelManager>("kernels");
            std::string path = *call.state<ResolvedEnv>("resolved")->path();
            auto extension = extension_for(language);
            // Comes after the language lookup, so a language without an extension is reported as
            // such even when the environment is not managed by conda.
            if (environment.package_manager != env_discovery::PackageManager::conda) {
                throw KernelsError::unavailable("kernel installation is only supported for conda environments for now");
            }
            // A page that has gone away fails the sends; the installation still runs to its end.
            ProgressCallback send_install_progress =
                [channel = std::move(on_progress.channel)](const InstallProgress& progress) { channel.send(progress); };
            // Environment, path and callback are moved away here and must not be read afterwards.
            // The installs pointer is a raw one; kernels and extension stay in this coroutine's
            // frame until the await is over.
            auto installing = extension->install(std::move(environment), std::move(path),
                                                 std::move(send_install_progress), kernels->installs.get());
            co_await std::move(installing);
            co_return ipc::Nothing{};
        },
        ipc::arg<std::string>("language"), ipc::os_arg<RuntimeEnvironment>("environment"),
        ipc::arg<ipc::Channel<InstallProgress>>("on_progress"));
}

ipc::Command kernel_install_status_command() {
    return ipc::task_command<bool, std::string>(
        "kernel_install_status", "",
        [](ipc::CallContext& call, std::string language, RuntimeEnvironment environment) -> asio::awaitable<bool> {
            call.state<KernelManager>("kernels");
            auto extension = extension_for(language);
            // There is no package manager check on this path: the probe only runs the
            // environment's own interpreter, so it can also answer for environments that
            // install_kernel refuses.
            auto probing = extension->is_installed(std::move(environment));
            const bool installed = co_await std::move(probing);
            co_return installed;
        },
        ipc::arg<std::string>("language"), ipc::os_arg<RuntimeEnvironment>("environment"));
}

ipc::Command uninstall_kernel_command() {
    return ipc::task_command<ipc::Nothing, std::string>(
        "uninstall_kernel", "",
        [](ipc::CallContext& call, std::string language,
           RuntimeEnvironment environment) -> asio::awaitable<ipc::Nothing> {
            const auto kernels = call.state<KernelManager>("kernels");
            std::string path = *call.state<ResolvedEnv>("resolved")->path();
            auto extension = extension_for(language);
            // The same limit as for installing, applied before either conda or the language's own
            // removal tool can run.
            if (environment.package_manager != env_discovery::PackageManager::conda) {
                throw KernelsError::unavailable(
                    "kernel uninstallation is only supported for conda environments for now");
            }
            auto uninstalling = extension->uninstall(std::move(environment), std::move(path), kernels->installs.get());
            co_await std::move(uninstalling);
            co_return ipc::Nothing{};
        },
        ipc::arg<std::string>("language"), ipc::os_arg<RuntimeEnvironment>("environment"));
}

}  // namespace

ipc::Command list_kernel_specs_command() {
    return ipc::main_command<std::vector<KernelSpec>, kernel::KernelError>(
        "list_kernel_specs", "", [](ipc::CallContext&) { return list_kernel_specs(); });
}

ipc::Command discover_kernels_with_envs_command() {
    using Answer = ipc::WrittenJson<std::vector<JupyterKernel>>;
    return ipc::task_command<Answer, std::string>(
        "discover_kernels_with_envs", "",
        [](ipc::CallContext& call, std::vector<std::string> workspace_roots) -> boost::asio::awaitable<Answer> {
            std::string path = *call.state<ResolvedEnv>("resolved")->path();
            auto kernels = co_await discover_kernels_with_envs(std::move(workspace_roots), std::move(path));
            // The JSON text is written inside the handler, with the writer told to fail on invalid
            // UTF-8, so a bad string among the kernels is an error of this request rather than a
            // silently altered value.
            co_return Answer{wire::to_json(kernels, {.fail_on_invalid_utf8 = true})};
        },
        ipc::os_arg<std::vector<std::string>>("workspace_roots"));
}

std::vector<ipc::Command> kernel_provisioning_commands() {
    std::vector<ipc::Command> commands;
    commands.push_back(install_kernel_command());
    commands.push_back(kernel_install_status_command());
    commands.push_back(uninstall_kernel_command());
    return commands;
}

}  // namespace zarvo::kernels
