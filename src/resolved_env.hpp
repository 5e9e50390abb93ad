#pragma once
// The PATH along which programs are looked up and with which kernels, installers and language
// servers are started, with how far its resolution got.

#include "shell_env.hpp"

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

private:
    mutable std::shared_mutex lock_;
    std::shared_ptr<const std::string> path_;
    ShellEnvStatus status_ = ShellEnvStatus::pending;
};

/// Emitted once the background PATH resolution settles, so the frontend can re-run discovery.
struct PathResolved {
    ShellEnvStatus status = ShellEnvStatus::pending;
};

}  // namespace zarvo
