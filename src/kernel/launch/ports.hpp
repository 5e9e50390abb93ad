#pragma once
// Five loopback ports for a kernel, held by listening sockets until the kernel is about to start.

#include "kernel/unique_fd.hpp"

#include <array>
#include <cstdint>

namespace zarvo::kernel {

/// The five ports in binding order (shell, iopub, stdin, control, hb) and the listeners holding them.
struct KernelPorts {
    std::array<std::uint16_t, 5> ports{};
    std::array<UniqueFd, 5> listeners;
    /// Releases the ports; called right before the kernel is spawned so it can bind them.
    void close();
};

/// Binds five close-on-exec TCP listeners on 127.0.0.1, port 0, one after another, and reads the
/// ports back; they are pairwise different while all five are open. Throws KernelFailure
/// ConnectionFailed "Allocate ports: ...".
KernelPorts allocate_kernel_ports();

}  // namespace zarvo::kernel
