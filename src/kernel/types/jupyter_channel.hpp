#pragma once
// The channels of the Jupyter wire, which the connection and unhandled-message events both name.

#include "wire/descriptor.hpp"

#include <string_view>

namespace zarvo::kernel {

/// The channel a kernel message came on.
enum class JupyterChannel { Shell, Control, iopub, Stdin, Heartbeat };

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::JupyterChannel> {
    static constexpr auto describe() {
        using C = kernel::JupyterChannel;
        return enumeration<C>("JupyterChannel", "", value(C::Shell, "Shell"), value(C::Control, "Control"),
                              value(C::iopub, "iopub"), value(C::Stdin, "Stdin"), value(C::Heartbeat, "Heartbeat"));
    }
};

}  // namespace zarvo::wire

namespace zarvo::kernel {

/// The wire names ("Shell", "iopub", ...), for messages and logs.
inline std::string_view wire_name(JupyterChannel value) { return wire::enum_wire_name(value); }

}  // namespace zarvo::kernel
