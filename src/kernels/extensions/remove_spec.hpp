#pragma once
// The last step of every kernel uninstall.

#include <string>

namespace zarvo::kernels {

/// Removes the kernelspec `name` from the fixed Jupyter data directories; one that is not there
/// is no error. A failed removal throws `KernelsError::failed` with the system's error text.
void remove_registered_kernelspec(const std::string& name);

}  // namespace zarvo::kernels
