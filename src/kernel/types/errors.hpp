#pragma once
// How kernel commands fail: the error record and the exception that carries it to the command boundary.

#include "wire/descriptor.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvo::kernel {

enum class KernelErrorKind { NotFound, ConnectionFailed, ExecutionFailed, Io, Protocol, KernelSpecNotFound };

/// The error record of every kernel command: {"kind", "details"}.
struct KernelError {
    KernelErrorKind kind = KernelErrorKind::Io;
    std::string details;
    bool operator==(const KernelError&) const = default;
};

/// Carries a KernelError through code that unwinds on failure; caught at the command boundary.
class KernelFailure : public std::runtime_error {
public:
    KernelFailure(KernelErrorKind kind, std::string details);
    const KernelError& error() const noexcept { return error_; }

private:
    KernelError error_;
};

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::KernelErrorKind> {
    static constexpr auto describe() {
        using K = kernel::KernelErrorKind;
        return enumeration<K>("KernelErrorKind", "", value(K::NotFound, "NotFound"),
                              value(K::ConnectionFailed, "ConnectionFailed"),
                              value(K::ExecutionFailed, "ExecutionFailed"), value(K::Io, "Io"),
                              value(K::Protocol, "Protocol"), value(K::KernelSpecNotFound, "KernelSpecNotFound"));
    }
};

template <>
struct Wire<kernel::KernelError> {
    static constexpr auto describe() {
        using E = kernel::KernelError;
        return adjacently_tagged<E>("KernelError", "", "kind", &E::kind, "details", &E::details);
    }
};

}  // namespace zarvo::wire

namespace zarvo::kernel {

/// The wire names ("NotFound", "Io", ...), for messages and logs.
inline std::string_view wire_name(KernelErrorKind value) { return wire::enum_wire_name(value); }

}  // namespace zarvo::kernel
