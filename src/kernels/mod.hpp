#pragma once
// Kernel extensions: what it takes, per language, to tell whether an environment has a Jupyter
// kernel, to install one with conda and register its kernelspec, and to remove both again.

#include "env_discovery/models.hpp"
#include "kernels/conda_progress.hpp"
#include "runtime/child_groups.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::kernels {

using env_discovery::RuntimeEnvironment;

/// One language's kernel package. Failures throw `KernelsError`.
class KernelExtension {
public:
    virtual ~KernelExtension() = default;
    /// The kernel package's id.
    virtual std::string_view id() const = 0;
    /// The language id served; the lookup key of `find_kernel_extension`.
    virtual std::string_view language() const = 0;
    /// Whether the environment's interpreter has the kernel package; every problem reads as false.
    virtual boost::asio::awaitable<bool> is_installed(RuntimeEnvironment environment) const = 0;
    /// Installs the package with conda (children started with `path_text` as PATH) and registers
    /// the kernelspec under the name `registration_name` gives. The programs it runs are recorded
    /// in `installs` when given.
    virtual boost::asio::awaitable<void> install(RuntimeEnvironment environment, std::string path_text,
                                                 ProgressCallback progress, runtime::ChildGroups* installs) const = 0;
    /// Removes the package (with conda, or with the language's own tool when conda did not have
    /// it) and then the environment's kernelspec (never another's of the same name); a kernelspec
    /// already gone is no error. The programs it runs are recorded in `installs` when given.
    virtual boost::asio::awaitable<void> uninstall(RuntimeEnvironment environment, std::string path_text,
                                                   runtime::ChildGroups* installs) const = 0;
};

/// The extension whose language equals `language` byte for byte ("python" or "r"); none otherwise.
std::unique_ptr<KernelExtension> find_kernel_extension(std::string_view language);

/// "zarvo-{language}-{slug}", the slug made of the environment's name (else the prefix's last
/// component, else "default"): ASCII letters and digits lower-cased, every run of other characters
/// one "-", no "-" at either end, "default" when nothing is left.
std::string kernelspec_name(const RuntimeEnvironment& environment, std::string_view language);

/// "{base} {version}" (or the base without a version), then " ({name})" when there is a name.
std::string kernel_display_name(std::string_view base, const std::optional<std::string>& version,
                                const std::optional<std::string>& name);

/// An R string literal: backslashes and double quotes escaped, double quotes around.
std::string quote_r_string(std::string_view text);

/// "Rscript" beside the R interpreter (unchecked); the bare name, found along the child's PATH,
/// when the path has no directory.
std::string rscript_path(std::string_view r_path);

}  // namespace zarvo::kernels
