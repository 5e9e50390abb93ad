#pragma once
// A kernel's state, which status events and session info both report.

#include "wire/descriptor.hpp"

#include <string_view>

namespace zarvo::kernel {

/// The state of a running kernel as the frontend shows it.
enum class ExecutionState { starting, idle, busy, restarting, dead };

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::ExecutionState> {
    static constexpr auto describe() {
        using S = kernel::ExecutionState;
        return enumeration<S>("ExecutionState", "", value(S::starting, "starting"), value(S::idle, "idle"),
                              value(S::busy, "busy"), value(S::restarting, "restarting"), value(S::dead, "dead"));
    }
};

}  // namespace zarvo::wire

namespace zarvo::kernel {

/// The wire names ("idle", "busy", ...), for messages and logs.
inline std::string_view wire_name(ExecutionState value) { return wire::enum_wire_name(value); }

}  // namespace zarvo::kernel
