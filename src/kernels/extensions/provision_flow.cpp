/*
 * Runs the provisioning steps strictly one after another, each awaited before the next begins. A
 * step that throws ends the sequence, so no kernelspec is registered after a failed conda install
 * and none is removed after a failed package removal.
 */
#include "kernels/extensions/provision_flow.hpp"

#include "kernels/extensions/kernelspec_staging.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "kernels/provision.hpp"
#include "kernels/types.hpp"

#include <filesystem>

namespace zarvo::kernels {
namespace {

namespace asio = boost::asio;

void remove_registered_kernelspec(const std::string& name) {
    try {
        remove_kernelspec(name);
    } catch (const std::filesystem::filesystem_error& e) {
        throw KernelsError::failed(os_error_text(e.code().value()));
    }
}

}  // namespace

asio::awaitable<void> install_and_register(std::string prefix, std::string package, std::string path_text,
                                           ProgressCallback progress, Registration registration,
                                           runtime::ChildGroups* installs) {
    // The callback is passed without a move because it is called again below.
    auto installing = conda_install(std::move(prefix), std::move(package), std::move(path_text), progress, installs);
    co_await std::move(installing);
    progress(InstallStatus{"Registering kernel\xE2\x80\xA6"});
    // Must outlive both the command that writes into its prefix and the move that follows; leaving
    // the scope, also by an exception, deletes the folder.
    const KernelspecStaging staging(registration.label);
    auto registering = run_kernel_provision_step(registration.label, registration.command(staging.prefix()), installs);
    co_await std::move(registering);
    staging.move_into_place(registration.spec_name);
}

asio::awaitable<void> remove_and_unregister(std::string prefix, std::string package, std::string path_text,
                                            ProvisionStep fallback, std::string spec_name,
                                            runtime::ChildGroups* installs) {
    auto removing = conda_remove(std::move(prefix), std::move(package), std::move(path_text), installs);
    const bool removed = co_await std::move(removing);
    // A false result means conda did not have the package, so the language's own tool takes over.
    if (!removed) {
        auto uninstalling = run_kernel_provision_step(std::move(fallback.label), std::move(fallback.command), installs);
        co_await std::move(uninstalling);
    }
    remove_registered_kernelspec(spec_name);
}

}  // namespace zarvo::kernels
