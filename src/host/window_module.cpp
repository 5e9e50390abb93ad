#include "host/window_module.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The module's bytes, put in the program by the build.
extern "C" const char _binary_libzarvo_window_so_start[];
extern "C" const char _binary_libzarvo_window_so_end[];

namespace zarvo::host {
namespace {

std::variant<WindowFactory, std::string> load_from_memory() {
    const int fd = ::memfd_create("zarvo-window", MFD_CLOEXEC);
    if (fd < 0) return std::string("cannot hold the window host in memory: ") + std::strerror(errno);
    const char* next = _binary_libzarvo_window_so_start;
    while (next < _binary_libzarvo_window_so_end) {
        const ssize_t written = ::write(fd, next, static_cast<std::size_t>(_binary_libzarvo_window_so_end - next));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return "cannot hold the window host in memory: " + reason;
        }
        next += written;
    }
    // Resolved in full now, so anything the module misses is named here rather than later, in the
    // middle of a window. Its mappings outlive the descriptor.
    void* handle = ::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle) return std::string("the window host cannot be loaded: ") + ::dlerror();
    void* factory = ::dlsym(handle, ZARVO_WINDOW_FACTORY);
    if (!factory) return std::string("the window host has no " ZARVO_WINDOW_FACTORY);
    return reinterpret_cast<WindowFactory>(factory);
}

}  // namespace

std::variant<WindowFactory, std::string> load_window_module() {
    static const std::variant<WindowFactory, std::string> loaded = load_from_memory();
    return loaded;
}

}  // namespace zarvo::host
