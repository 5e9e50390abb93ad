/*
 * Guards the current PATH and its status with a shared lock and runs the one-shot login-shell
 * probe that replaces them. Readers get a shared pointer to an immutable string, so they can keep
 * using it after the lock is gone.
 */
#include "resolved_env.hpp"

#include <cstdlib>
#include <mutex>

namespace zarvo {

ResolvedEnv::ResolvedEnv(std::string seed) : path_(std::make_shared<const std::string>(std::move(seed))) {}

std::shared_ptr<const std::string> ResolvedEnv::path() const {
    std::shared_lock guard(lock_);
    return path_;
}

ShellEnvStatus ResolvedEnv::status() const {
    std::shared_lock guard(lock_);
    return status_;
}

void ResolvedEnv::update(std::string path, ShellEnvStatus status) {
    // Allocated before locking, so readers do not wait for it.
    auto next = std::make_shared<const std::string>(std::move(path));
    std::unique_lock guard(lock_);
    path_ = std::move(next);
    status_ = status;
}

void resolve_login_shell_path(ipc::App& app) {
    auto resolved = app.states().find<ResolvedEnv>();
    if (!resolved) return;
    ShellProbeOutcome outcome{ShellEnvStatus::timed_out, std::nullopt};
    if (!std::getenv("ZARVO_SIMULATE_SHELL_ENV_TIMEOUT")) {
        outcome = probe_login_shell(login_shell_request(), resolved->probe_group());
    }
    // Quitting: the hosts are closing and nobody reads the outcome.
    if (resolved->probe_group().closed()) return;
    // Without a probed path the current one is stored again, so just the status changes.
    std::string path = outcome.path ? *outcome.path : *resolved->path();
    resolved->update(std::move(path), outcome.status);
    ipc::emit_event(app, PathResolved{outcome.status});
}

}  // namespace zarvo
