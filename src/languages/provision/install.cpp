#include "languages/provision/install.hpp"

#include "env_discovery/find_in_path.hpp"
#include "languages/provision/locations.hpp"
#include "languages/registry.hpp"

#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace zarvo::languages {

namespace {

/// An install of one extension into one data directory, held for as long as it runs. A page drawn
/// again or a second window can ask for an install that is already under way; running it a second
/// time would write the same files while the first still writes them, so the later request is
/// refused and the first goes on undisturbed.
class RunningInstall {
public:
    static RunningInstall claim(const std::filesystem::path& data_dir, const std::string& id) {
        std::string key = data_dir_key(data_dir) + '\0' + id;
        std::lock_guard guard(table_lock());
        if (!running().insert(key).second) {
            throw LanguageError{LanguageErrorKind::unavailable,
                                id + " is already being installed; wait for that install to finish"};
        }
        return RunningInstall(std::move(key));
    }
    RunningInstall(RunningInstall&& other) noexcept : key_(std::exchange(other.key_, std::nullopt)) {}
    RunningInstall& operator=(RunningInstall&&) = delete;
    ~RunningInstall() {
        if (!key_) return;
        std::lock_guard guard(table_lock());
        running().erase(*key_);
    }

private:
    explicit RunningInstall(std::string key) : key_(std::move(key)) {}
    static std::mutex& table_lock() {
        static std::mutex lock;
        return lock;
    }
    static std::set<std::string>& running() {
        static std::set<std::string> keys;
        return keys;
    }
    std::optional<std::string> key_;
};

bool satisfied(const LanguageRequirement& requirement, const std::string& path_env) {
    for (const auto& program : requirement.programs) {
        if (env_discovery::find_in_path(program, path_env)) return true;
    }
    return false;
}

std::string describe(const LanguageRequirement& requirement) {
    if (requirement.hint) return requirement.display + " (" + *requirement.hint + ")";
    return requirement.display;
}

}  // namespace

boost::asio::awaitable<void> install_extension(std::filesystem::path data_dir, std::string path_env, std::string id) {
    auto extension = find_extension(id);
    if (!extension) throw LanguageError{LanguageErrorKind::not_found, id};
    LanguageContext context{std::move(data_dir), std::move(path_env)};
    std::string missing;
    for (const auto& requirement : extension->requirements()) {
        if (satisfied(requirement, context.path_env)) continue;
        if (!missing.empty()) missing += "; ";
        missing += describe(requirement);
    }
    if (!missing.empty()) {
        throw LanguageError{LanguageErrorKind::unavailable, id + " requires " + missing + " to be installed first"};
    }
    auto claimed = RunningInstall::claim(context.data_dir, id);
    auto installing = extension->install(std::move(context));
    co_await std::move(installing);
}

}  // namespace zarvo::languages
