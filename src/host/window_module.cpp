#include "host/window_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace zarvo::host {

std::variant<WindowFactory, std::string> load_window_module() {
    static const std::variant<WindowFactory, std::string> loaded = []() -> std::variant<WindowFactory, std::string> {
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return "cannot find the running program: " + error.message();
        const auto module = (program.parent_path() / window_module_name).string();
        // Resolved in full now, so a module built from other sources fails here with the name of
        // what it misses rather than later, in the middle of a window.
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return std::string("window host not built or not loadable: ") + ::dlerror();
        void* factory = ::dlsym(handle, ZARVO_WINDOW_FACTORY);
        if (!factory) return "window host " + module + " has no " ZARVO_WINDOW_FACTORY;
        return reinterpret_cast<WindowFactory>(factory);
    }();
    return loaded;
}

}  // namespace zarvo::host
