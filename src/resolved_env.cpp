#include "resolved_env.hpp"

#include <mutex>

namespace zarvo {

ResolvedEnv::ResolvedEnv(std::string seed)
    : path_(std::make_shared<const std::string>(std::move(seed))) {}

std::shared_ptr<const std::string> ResolvedEnv::path() const {
    std::shared_lock guard(lock_);
    return path_;
}

ShellEnvStatus ResolvedEnv::status() const {
    std::shared_lock guard(lock_);
    return status_;
}

void ResolvedEnv::update(std::string path, ShellEnvStatus status) {
    auto next = std::make_shared<const std::string>(std::move(path));
    std::unique_lock guard(lock_);
    path_ = std::move(next);
    status_ = status;
}

}  // namespace zarvo
