#pragma once
// The kernel offer that "connect_kernel" receives. Discovery owns this record; until its module
// lands here, the session reads the same wire form with the environment kept as free JSON.

#include "wire/descriptor.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarvo::kernel {

enum class KernelSource { registered, synthesized };
enum class KernelInstaller { conda, pip, unknown };

struct JupyterKernel {
    std::string name;
    std::string display_name;
    std::string language;
    std::vector<std::string> argv;
    std::optional<std::string> spec_dir;
    KernelSource source = KernelSource::registered;
    KernelInstaller installer = KernelInstaller::unknown;
    std::optional<wire::JsonValue> environment;
    bool operator==(const JupyterKernel&) const = default;
};

}  // namespace zarvo::kernel

template <>
struct zarvo::wire::Wire<zarvo::kernel::KernelSource> {
    static constexpr auto describe() {
        using S = zarvo::kernel::KernelSource;
        return enumeration<S>("KernelSource", "", value(S::registered, "registered"),
                              value(S::synthesized, "synthesized"));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::kernel::KernelInstaller> {
    static constexpr auto describe() {
        using I = zarvo::kernel::KernelInstaller;
        return enumeration<I>("KernelInstaller", "", value(I::conda, "conda"), value(I::pip, "pip"),
                              value(I::unknown, "unknown"));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::kernel::JupyterKernel> {
    static constexpr auto describe() {
        using J = zarvo::kernel::JupyterKernel;
        return record<J>("JupyterKernel", "", field("name", &J::name), field("display_name", &J::display_name),
                         field("language", &J::language), field("argv", &J::argv),
                         field("spec_dir", &J::spec_dir, " Path to the kernelspec directory. `None` for synthesized kernels."),
                         field("source", &J::source), field("installer", &J::installer),
                         field("environment", &J::environment));
    }
};
