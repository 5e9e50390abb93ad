/*
 * Holds a kernelspec as a plain comparable value and gives, through the Wire specialisations, the
 * names its fields and interrupt modes have on the wire.
 */
#pragma once
// An installed kernelspec as listed from the kernelspec directories.

#include "wire/descriptor.hpp"

#include <string>
#include <vector>

namespace zarvo::kernels {

enum class InterruptMode { signal, message };

struct KernelSpec {
    std::string name;
    std::string display_name;
    std::string language;
    std::vector<std::string> argv;
    // The same mode is chosen by list_kernel_specs when "interrupt_mode" is absent or is anything
    // but "message".
    InterruptMode interrupt_mode = InterruptMode::signal;
    bool operator==(const KernelSpec&) const = default;
};

}  // namespace zarvo::kernels

template <>
struct zarvo::wire::Wire<zarvo::kernels::InterruptMode> {
    static constexpr auto describe() {
        using M = zarvo::kernels::InterruptMode;
        return enumeration<M>("InterruptMode", "", value(M::signal, "signal"), value(M::message, "message"));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::kernels::KernelSpec> {
    static constexpr auto describe() {
        using S = zarvo::kernels::KernelSpec;
        // The record lists its fields by hand, so a new member of the struct needs an entry here
        // to be part of the description.
        return record<S>("KernelSpec", "", field("name", &S::name), field("display_name", &S::display_name),
                         field("language", &S::language), field("argv", &S::argv),
                         field("interrupt_mode", &S::interrupt_mode));
    }
};
