#include "kernel/types/errors.hpp"

namespace zarvo::kernel {

KernelFailure::KernelFailure(KernelErrorKind kind, std::string details)
    : std::runtime_error(details), error_{kind, std::move(details)} {}

}  // namespace zarvo::kernel
