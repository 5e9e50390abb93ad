#include "kernels/extensions/r.hpp"

#include "kernels/extensions/remove_spec.hpp"
#include "kernels/provision.hpp"
#include "kernels/types.hpp"

namespace zarvo::kernels {

namespace asio = boost::asio;

asio::awaitable<bool> RKernelExtension::is_installed(RuntimeEnvironment environment) const {
    if (!environment.runtime_paths.r) co_return false;
    const std::string probe = "if (!requireNamespace(" + quote_r_string("IRkernel") + ", quietly = TRUE)) quit(status = 1)";
    auto probing = exits_successfully(rscript_path(*environment.runtime_paths.r), {"-e", probe});
    const bool found = co_await std::move(probing);
    co_return found;
}

asio::awaitable<void> RKernelExtension::install(RuntimeEnvironment environment, std::string path_text,
                                                ProgressCallback progress) const {
    if (!environment.runtime_paths.r) {
        throw KernelsError::unavailable("this environment has no R interpreter to install a kernel into");
    }
    auto installing = conda_install(environment.prefix, "r-irkernel", path_text, progress);
    co_await std::move(installing);
    progress(InstallStatus{"Registering kernel\xE2\x80\xA6"});
    const std::string expression = "IRkernel::installspec(name = " + quote_r_string(kernelspec_name(environment, "r")) +
                                   ", displayname = " +
                                   quote_r_string(kernel_display_name("R", std::nullopt, environment.name)) +
                                   ", user = TRUE)";
    auto registration = provision_command(rscript_path(*environment.runtime_paths.r), {"-e", expression}, path_text);
    auto registering = run_kernel_provision_step("IRkernel::installspec", std::move(registration));
    co_await std::move(registering);
}

asio::awaitable<void> RKernelExtension::uninstall(RuntimeEnvironment environment, std::string path_text) const {
    if (!environment.runtime_paths.r) throw KernelsError::unavailable("this environment has no R interpreter");
    auto removing = conda_remove(environment.prefix, "r-irkernel", path_text);
    const bool removed = co_await std::move(removing);
    if (!removed) {
        const std::string package = quote_r_string("IRkernel");
        const std::string expression =
            "if (requireNamespace(" + package + ", quietly = TRUE)) remove.packages(" + package + ")";
        auto removal = provision_command(rscript_path(*environment.runtime_paths.r), {"-e", expression}, path_text);
        auto uninstalling = run_kernel_provision_step("remove.packages", std::move(removal));
        co_await std::move(uninstalling);
    }
    remove_registered_kernelspec(kernelspec_name(environment, "r"));
}

}  // namespace zarvo::kernels
