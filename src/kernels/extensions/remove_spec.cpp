/*
 * Deletes a kernelspec by name and turns a filesystem_error from the deletion into a KernelsError
 * with the system's text and number, such as "Permission denied (os error 13)".
 */
#include "kernels/extensions/remove_spec.hpp"

#include "kernels/kernelspec_dirs.hpp"
#include "kernels/types.hpp"

#include <cstring>
#include <filesystem>

namespace zarvo::kernels {

void remove_registered_kernelspec(const std::string& name) {
    try {
        remove_kernelspec(name);
    } catch (const std::filesystem::filesystem_error& e) {
        const int error = e.code().value();
        throw KernelsError::failed(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
    }
}

}  // namespace zarvo::kernels
