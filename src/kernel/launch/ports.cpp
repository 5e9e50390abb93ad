/*
 * Reserves ports by binding to port 0, which lets the system choose, and keeping each socket
 * listening. close drops only the listeners, so the port numbers stay readable afterwards.
 */
#include "kernel/launch/ports.hpp"

#include "kernel/types/errors.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

namespace zarvo::kernel {

void KernelPorts::close() {
    for (auto& listener : listeners) listener.reset();
}

KernelPorts allocate_kernel_ports() {
    auto failure = [](int error) {
        return KernelFailure(KernelErrorKind::connection_failed,
                             "Allocate ports: " + std::system_category().message(error));
    };
    KernelPorts result;
    for (std::size_t i = 0; i < result.ports.size(); ++i) {
        // Owned before the first check, so a throw below closes this socket while result releases
        // those already stored.
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) throw failure(errno);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw failure(errno);
        if (::listen(fd.get(), 1) != 0) throw failure(errno);
        socklen_t length = sizeof address;
        // Overwrites address, whose port was 0 for the bind, with the one the system assigned, in
        // network byte order.
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) throw failure(errno);
        result.ports[i] = ntohs(address.sin_port);
        result.listeners[i] = std::move(fd);
    }
    return result;
}

}  // namespace zarvo::kernel
