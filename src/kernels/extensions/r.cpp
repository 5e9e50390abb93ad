/*
 * Provisions IRkernel by running R expressions through the Rscript that belongs to the
 * environment's R. The conda package is called r-irkernel while the R package is IRkernel, so the
 * two names are not interchangeable. Install and uninstall compute the kernelspec name from the
 * same environment, language and R path; if these calls drifted apart, uninstall would look for a
 * kernelspec that install never wrote.
 */
#include "kernels/extensions/r.hpp"

#include "kernels/extensions/provision_flow.hpp"
#include "kernels/extensions/spec_name.hpp"
#include "kernels/provision.hpp"
#include "kernels/types.hpp"

namespace zarvo::kernels {

namespace asio = boost::asio;

asio::awaitable<bool> RKernelExtension::is_installed(RuntimeEnvironment environment) const {
    if (!environment.runtime_paths.r) co_return false;
    // requireNamespace returns FALSE for a package it cannot load instead of raising an error, so
    // the expression sets exit status 1 itself to make the probe answer false.
    const std::string probe =
        "if (!requireNamespace(" + quote_r_string("IRkernel") + ", quietly = TRUE)) quit(status = 1)";
    auto probing = exits_successfully(rscript_path(*environment.runtime_paths.r), {"-e", probe});
    const bool found = co_await std::move(probing);
    co_return found;
}

asio::awaitable<void> RKernelExtension::install(RuntimeEnvironment environment, std::string path_text,
                                                ProgressCallback progress, runtime::ChildGroups* installs) const {
    if (!environment.runtime_paths.r) {
        throw KernelsError::unavailable("this environment has no R interpreter to install a kernel into");
    }
    const std::string rscript = rscript_path(*environment.runtime_paths.r);
    const std::string display_name = kernel_display_name("R", std::nullopt, environment.name);
    std::string spec_name = registration_name(environment, "r", *environment.runtime_paths.r);
    Registration registration{
        "IRkernel::installspec", spec_name, [rscript, spec_name, display_name, path_text](const std::string& prefix) {
            // Names and prefix become part of R source text, so each goes through quote_r_string.
            // user = FALSE together with prefix sends the kernelspec to the staging folder, where
            // move_into_place expects it, and not to the user's own kernels directory.
            const std::string expression = "IRkernel::installspec(name = " + quote_r_string(spec_name) +
                                           ", displayname = " + quote_r_string(display_name) +
                                           ", user = FALSE, prefix = " + quote_r_string(prefix) + ")";
            return provision_command(rscript, {"-e", expression}, path_text);
        }};
    auto installing = install_and_register(environment.prefix, "r-irkernel", std::move(path_text), std::move(progress),
                                           std::move(registration), installs);
    co_await std::move(installing);
}

asio::awaitable<void> RKernelExtension::uninstall(RuntimeEnvironment environment, std::string path_text,
                                                  runtime::ChildGroups* installs) const {
    if (!environment.runtime_paths.r) throw KernelsError::unavailable("this environment has no R interpreter");
    const std::string package = quote_r_string("IRkernel");
    // The package variable already holds a quoted R string. The condition makes removal a no-op
    // when IRkernel is absent, since remove.packages would otherwise fail and stop the flow before
    // the kernelspec is removed.
    const std::string expression =
        "if (requireNamespace(" + package + ", quietly = TRUE)) remove.packages(" + package + ")";
    // Takes its own copy of path_text, so this has to be built before the move in the next
    // statement.
    ProvisionStep removal{"remove.packages",
                          provision_command(rscript_path(*environment.runtime_paths.r), {"-e", expression}, path_text)};
    auto removing = remove_and_unregister(environment.prefix, "r-irkernel", std::move(path_text), std::move(removal),
                                          registration_name(environment, "r", *environment.runtime_paths.r), installs);
    co_await std::move(removing);
}

}  // namespace zarvo::kernels
