#pragma once
// The PATH along which programs are looked up and with which kernels, installers and language
// servers are started, with how far its resolution got.

#include "ipc/app.hpp"
#include "ipc/events.hpp"
#include "shell_env.hpp"
#include "shell_env_probe.hpp"

#include <memory>
#include <shared_mutex>
#include <string>

namespace zarvo {

/// Shared state: the PATH text and the status of its resolution, replaced together.
class ResolvedEnv {
public:
    /// Starts from the seed, with status pending.
    explicit ResolvedEnv(std::string seed);

    /// The current PATH as a shared, immutable copy: a later update does not reach it.
    std::shared_ptr<const std::string> path() const;
    ShellEnvStatus status() const;

    /// Replaces path and status at once; the login-shell probe calls it once.
    void update(std::string path, ShellEnvStatus status);

    /// The process group of the login-shell probe while it runs; quitting ends it.
    ShellProbeGroup& probe_group() { return probe_group_; }

private:
    ShellProbeGroup probe_group_;
    mutable std::shared_mutex lock_;
    std::shared_ptr<const std::string> path_;
    ShellEnvStatus status_ = ShellEnvStatus::pending;
};

/// Emitted once the background PATH resolution settles, so the frontend can re-run discovery.
struct PathResolved {
    ShellEnvStatus status = ShellEnvStatus::pending;
};

/// The body of the PATH thread: probes the login shell (its group recorded in the app's
/// `ResolvedEnv` while it runs), records the outcome there and then emits "path-resolved" once.
/// `ZARVO_SIMULATE_SHELL_ENV_TIMEOUT`, set to anything, makes the outcome timed_out at once.
void resolve_login_shell_path(ipc::App& app);

}  // namespace zarvo

template <>
struct zarvo::wire::Wire<zarvo::PathResolved> {
    static constexpr auto describe() {
        return record<zarvo::PathResolved>("PathResolved",
                                           " Emitted once the background PATH resolution settles, so the frontend can\n"
                                           " re-run environment/kernel discovery against the real PATH.",
                                           field("status", &zarvo::PathResolved::status));
    }
};

template <>
struct zarvo::ipc::EventName<zarvo::PathResolved> {
    static constexpr std::string_view value = "path-resolved";
};
