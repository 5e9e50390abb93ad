#pragma once
// How kernel commands fail: the error record and the exception that carries it to the command boundary.

#include "wire/descriptor.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvo::kernel {

enum class KernelErrorKind { not_found, connection_failed, execution_failed, io, protocol, kernel_spec_not_found };

/// The error record of every kernel command: {"kind", "details"}.
struct KernelError {
    KernelErrorKind kind = KernelErrorKind::io;
    std::string details;
    bool operator==(const KernelError&) const = default;
};

/// Carries a KernelError through code that unwinds on failure; caught at the command boundary.
class KernelFailure : public std::runtime_error {
public:
    KernelFailure(KernelErrorKind kind, std::string details);
    explicit KernelFailure(KernelError error);
    const KernelError& error() const noexcept { return error_; }

private:
    KernelError error_;
};

/// The answer of a start or restart that the application's quit cut short: ExecutionFailed "the
/// application is quitting".
KernelError application_quitting();

/// The answer of a start that its notebook let go before the kernel was ready: ExecutionFailed
/// "the kernel start was cancelled".
KernelError start_cancelled();

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::KernelErrorKind> {
    static constexpr auto describe() {
        using K = kernel::KernelErrorKind;
        return enumeration<K>("KernelErrorKind", "", value(K::not_found, "NotFound"),
                              value(K::connection_failed, "ConnectionFailed"),
                              value(K::execution_failed, "ExecutionFailed"), value(K::io, "Io"),
                              value(K::protocol, "Protocol"), value(K::kernel_spec_not_found, "KernelSpecNotFound"));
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
