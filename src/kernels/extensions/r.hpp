#pragma once
// The R kernel: IRkernel, installed with conda as r-irkernel and registered with
// `IRkernel::installspec` run by the environment's Rscript.

#include "kernels/mod.hpp"

namespace zarvo::kernels {

class RKernelExtension final : public KernelExtension {
public:
    std::string_view id() const override { return "irkernel"; }
    std::string_view language() const override { return "r"; }
    boost::asio::awaitable<bool> is_installed(RuntimeEnvironment environment) const override;
    boost::asio::awaitable<void> install(RuntimeEnvironment environment, std::string path_text,
                                         ProgressCallback progress, runtime::ChildGroups* installs) const override;
    boost::asio::awaitable<void> uninstall(RuntimeEnvironment environment, std::string path_text,
                                           runtime::ChildGroups* installs) const override;
};

}  // namespace zarvo::kernels
