#pragma once
// The channels of the Jupyter wire, which the connection and unhandled-message events both name.

#include "wire/descriptor.hpp"

#include <string_view>

namespace zarvo::kernel {

/// The channel a kernel message came on.
enum class JupyterChannel { shell, control, iopub, stdin_, heartbeat };

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::JupyterChannel> {
    static constexpr auto describe() {
        using C = kernel::JupyterChannel;
        return enumeration<C>("JupyterChannel", "", value(C::shell, "Shell"), value(C::control, "Control"),
                              value(C::iopub, "iopub"), value(C::stdin_, "Stdin"), value(C::heartbeat, "Heartbeat"));
    }
};

}  // namespace zarvo::wire

namespace zarvo::kernel {

/// The wire names ("Shell", "iopub", ...), for messages and logs.
inline std::string_view wire_name(JupyterChannel value) { return wire::enum_wire_name(value); }

}  // namespace zarvo::kernel
