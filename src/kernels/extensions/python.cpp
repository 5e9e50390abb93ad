#include "kernels/extensions/python.hpp"

#include "kernels/extensions/remove_spec.hpp"
#include "kernels/provision.hpp"
#include "kernels/types.hpp"

namespace zarvo::kernels {

namespace asio = boost::asio;

asio::awaitable<bool> PythonKernelExtension::is_installed(RuntimeEnvironment environment) const {
    if (!environment.runtime_paths.python) co_return false;
    auto probe = exits_successfully(*environment.runtime_paths.python, {"-c", "import " + std::string(id())});
    const bool found = co_await std::move(probe);
    co_return found;
}

asio::awaitable<void> PythonKernelExtension::install(RuntimeEnvironment environment, std::string path_text,
                                                     ProgressCallback progress) const {
    if (!environment.runtime_paths.python) {
        throw KernelsError::unavailable("this environment has no Python interpreter to install a kernel into");
    }
    auto installing = conda_install(environment.prefix, "ipykernel", path_text, progress);
    co_await std::move(installing);
    progress(InstallStatus{"Registering kernel\xE2\x80\xA6"});
    auto registration = provision_command(
        *environment.runtime_paths.python,
        {"-m", "ipykernel", "install", "--user", "--name", kernelspec_name(environment, "python"), "--display-name",
         kernel_display_name("Python", environment.version, environment.name)},
        path_text);
    auto registering = run_kernel_provision_step("ipykernel install", std::move(registration));
    co_await std::move(registering);
}

asio::awaitable<void> PythonKernelExtension::uninstall(RuntimeEnvironment environment, std::string path_text) const {
    if (!environment.runtime_paths.python) {
        throw KernelsError::unavailable("this environment has no Python interpreter");
    }
    auto removing = conda_remove(environment.prefix, "ipykernel", path_text);
    const bool removed = co_await std::move(removing);
    if (!removed) {
        auto pip = provision_command(*environment.runtime_paths.python, {"-m", "pip", "uninstall", "-y", "ipykernel"},
                                     path_text);
        auto uninstalling = run_kernel_provision_step("pip uninstall ipykernel", std::move(pip));
        co_await std::move(uninstalling);
    }
    remove_registered_kernelspec(kernelspec_name(environment, "python"));
}

}  // namespace zarvo::kernels
