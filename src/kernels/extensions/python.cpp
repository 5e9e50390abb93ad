/*
 * Provisions ipykernel through the environment's own Python interpreter. The probe asks that
 * interpreter directly, while install and uninstall only prepare names and commands and leave the
 * order of steps to the shared flow. Both derive the kernelspec name from the same inputs, which
 * is how uninstall finds what install registered; a change to one call must be made to the other.
 */
#include "kernels/extensions/python.hpp"

#include "kernels/extensions/provision_flow.hpp"
#include "kernels/extensions/spec_name.hpp"
#include "kernels/provision.hpp"
#include "kernels/types.hpp"

namespace zarvo::kernels {

namespace asio = boost::asio;

asio::awaitable<bool> PythonKernelExtension::is_installed(RuntimeEnvironment environment) const {
    if (!environment.runtime_paths.python) co_return false;
    // As id() is "ipykernel", the code run is "import ipykernel"; a failed import ends Python with
    // a nonzero status, which becomes false.
    auto probe = exits_successfully(*environment.runtime_paths.python, {"-c", "import " + std::string(id())});
    const bool found = co_await std::move(probe);
    co_return found;
}

asio::awaitable<void> PythonKernelExtension::install(RuntimeEnvironment environment, std::string path_text,
                                                     ProgressCallback progress, runtime::ChildGroups* installs) const {
    if (!environment.runtime_paths.python) {
        throw KernelsError::unavailable("this environment has no Python interpreter to install a kernel into");
    }
    const std::string python = *environment.runtime_paths.python;
    const std::string display_name = kernel_display_name("Python", environment.version, environment.name);
    std::string spec_name = registration_name(environment, "python", python);
    // The command is a function because the staging prefix exists only after conda has finished.
    // It captures copies, so path_text can still be moved into the flow below.
    Registration registration{
        "ipykernel install", spec_name, [python, spec_name, display_name, path_text](const std::string& prefix) {
            return provision_command(
                python,
                {"-m", "ipykernel", "install", "--prefix", prefix, "--name", spec_name, "--display-name", display_name},
                path_text);
        }};
    auto installing = install_and_register(environment.prefix, "ipykernel", std::move(path_text), std::move(progress),
                                           std::move(registration), installs);
    co_await std::move(installing);
}

asio::awaitable<void> PythonKernelExtension::uninstall(RuntimeEnvironment environment, std::string path_text,
                                                       runtime::ChildGroups* installs) const {
    if (!environment.runtime_paths.python)
        throw KernelsError::unavailable("this environment has no Python interpreter");
    // Prepared up front but run only when conda did not have the package. Without -y pip would ask
    // for confirmation.
    ProvisionStep pip{
        "pip uninstall ipykernel",
        provision_command(*environment.runtime_paths.python, {"-m", "pip", "uninstall", "-y", "ipykernel"}, path_text)};
    auto removing =
        remove_and_unregister(environment.prefix, "ipykernel", std::move(path_text), std::move(pip),
                              registration_name(environment, "python", *environment.runtime_paths.python), installs);
    co_await std::move(removing);
}

}  // namespace zarvo::kernels
