#pragma once
// The Python kernel: ipykernel, installed with conda and registered with `python -m ipykernel install`.

#include "kernels/mod.hpp"

namespace zarvo::kernels {

class PythonKernelExtension final : public KernelExtension {
public:
    std::string_view id() const override { return "ipykernel"; }
    std::string_view language() const override { return "python"; }
    boost::asio::awaitable<bool> is_installed(RuntimeEnvironment environment) const override;
    boost::asio::awaitable<void> install(RuntimeEnvironment environment, std::string path_text,
                                         ProgressCallback progress, runtime::ChildGroups* installs) const override;
    boost::asio::awaitable<void> uninstall(RuntimeEnvironment environment, std::string path_text,
                                           runtime::ChildGroups* installs) const override;
};

}  // namespace zarvo::kernels
