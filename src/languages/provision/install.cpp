/*
 * Both entries look the extension up by id, claim the pair of data directory and id in a table
 * shared by the whole process, and hand a LanguageContext to the extension's own install or
 * uninstall. Installing checks the requirements against the given PATH text first, so a missing
 * program is reported before anything is claimed. The claim is a local object, given up on return
 * and on a throw alike. A second request for a claimed pair is refused at once and does not wait.
 */
#include "languages/provision/install.hpp"

#include "env_discovery/find_in_path.hpp"
#include "languages/provision/locations.hpp"
#include "languages/registry.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace zarvo::languages {

namespace {

/// What is being done to one extension in one data directory, held for as long as it runs. A page
/// drawn again or a second window can ask for an install that is already under way, or for the
/// removal of what that install is writing; either would change the files under the running install,
/// so the later request is refused and the first goes on undisturbed.
class RunningChange {
public:
    enum class Kind { installing, removing };

    static RunningChange claim(const std::filesystem::path& data_dir, const std::string& id, Kind kind) {
        // A path cannot contain a NUL, so the two parts cannot run together: "/a" with "bc" and
        // "/ab" with "c" give different keys.
        std::string key = data_dir_key(data_dir) + '\0' + id;
        std::lock_guard guard(table_lock());
        // try_emplace leaves an existing entry as it is, so after a refusal held->second still
        // tells which change is under way. The table copies the key, which leaves this one free to
        // be moved into the claim.
        auto [held, claimed] = running().try_emplace(key, kind);
        if (!claimed) throw LanguageError{LanguageErrorKind::unavailable, refusal(id, held->second, kind)};
        return RunningChange(std::move(key));
    }
    // A moved-from optional still holds a value, so it is emptied here; otherwise both destructors
    // would erase the key, and the later one could drop a claim another request has taken since.
    RunningChange(RunningChange&& other) noexcept : key_(std::exchange(other.key_, std::nullopt)) {}
    RunningChange& operator=(RunningChange&&) = delete;
    ~RunningChange() {
        if (!key_) return;
        std::lock_guard guard(table_lock());
        running().erase(*key_);
    }

private:
    explicit RunningChange(std::string key) : key_(std::move(key)) {}
    static std::string refusal(const std::string& id, Kind running, Kind asked) {
        if (running == Kind::removing) return id + " is being removed; wait for that removal to finish";
        if (asked == Kind::removing)
            return id + " is being installed; wait for that install to finish before removing it";
        return id + " is already being installed; wait for that install to finish";
    }
    static std::mutex& table_lock() {
        static std::mutex lock;
        return lock;
    }
    static std::map<std::string, Kind>& running() {
        static std::map<std::string, Kind> keys;
        return keys;
    }
    std::optional<std::string> key_;
};

// One program found is enough; a requirement that lists no programs is never satisfied.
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

boost::asio::awaitable<void> install_extension(std::filesystem::path data_dir, std::string path_env, std::string id,
                                               std::shared_ptr<runtime::ChildGroups> installs) {
    auto extension = find_extension(id);
    if (!extension) throw LanguageError{LanguageErrorKind::not_found, id};
    LanguageContext context{std::move(data_dir), std::move(path_env), std::move(installs)};
    std::string missing;
    for (const auto& requirement : extension->requirements()) {
        if (satisfied(requirement, context.path_env)) continue;
        if (!missing.empty()) missing += "; ";
        missing += describe(requirement);
    }
    if (!missing.empty()) {
        throw LanguageError{LanguageErrorKind::unavailable, id + " requires " + missing + " to be installed first"};
    }
    // Claimed before the context is moved away, since the key needs its data_dir. The claim lives
    // in the coroutine's frame and so stays held while the install is suspended.
    auto claimed = RunningChange::claim(context.data_dir, id, RunningChange::Kind::installing);
    auto installing = extension->install(std::move(context));
    co_await std::move(installing);
}

void uninstall_extension(const std::filesystem::path& data_dir, const std::string& id) {
    auto extension = find_extension(id);
    if (!extension) throw LanguageError{LanguageErrorKind::not_found, id};
    auto claimed = RunningChange::claim(data_dir, id, RunningChange::Kind::removing);
    // Removal passes an empty PATH and null child groups, so an extension's uninstall must not
    // rely on either.
    extension->uninstall(LanguageContext{data_dir, "", nullptr});
}

}  // namespace zarvo::languages
