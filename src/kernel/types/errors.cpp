/*
 * Builds the exception that carries a KernelError, and two ready-made execution_failed records.
 */
#include "kernel/types/errors.hpp"

namespace zarvo::kernel {

// The base is initialized before error_, so it copies details while the text is still there; the
// move comes after.
KernelFailure::KernelFailure(KernelErrorKind kind, std::string details)
    : std::runtime_error(details), error_{kind, std::move(details)} {}

KernelFailure::KernelFailure(KernelError error) : KernelFailure(error.kind, std::move(error.details)) {}

KernelError application_quitting() { return {KernelErrorKind::execution_failed, "the application is quitting"}; }

KernelError start_cancelled() { return {KernelErrorKind::execution_failed, "the kernel start was cancelled"}; }

}  // namespace zarvo::kernel
