#include "kernels/extensions/kernelspec_staging.hpp"

#include "env_discovery/paths.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "kernels/provision.hpp"
#include "kernels/types.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace zarvo::kernels {
namespace {

namespace fs = std::filesystem;

bool renamed(const fs::path& from, const fs::path& to, unsigned int flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

// Moves `staged` to `target`, exchanging the two in one step when `target` is there. A file system
// that offers no such step has the old kernelspec step aside first: a moment without one, never a
// half-written one. Yields the error of the failed step, 0 on success.
int move_or_exchange(const fs::path& staged, const fs::path& target) {
    if (renamed(staged, target, RENAME_NOREPLACE)) return 0;
    if (errno == EEXIST) return renamed(staged, target, RENAME_EXCHANGE) ? 0 : errno;
    if (errno != EINVAL) return errno;
    std::error_code ec;
    if (fs::exists(target, ec)) {
        const fs::path aside = staged.parent_path() / (staged.filename().string() + ".replaced");
        if (!renamed(target, aside, 0)) return errno;
    }
    return renamed(staged, target, 0) ? 0 : errno;
}

constexpr std::string_view staging_name = ".zarvo-kernelspec-";
// mkdtemp fills in the X.
constexpr std::string_view staging_pattern = ".zarvo-kernelspec-XXXXXX";

// A folder is held by the registration that made it for as long as that lives: a lock on the
// folder itself, which the system lets go of however the application ends.
int hold(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Folders of registrations that the application, killed outright, never took away.
void remove_abandoned(const std::string& user_dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(user_dir, ec)) {
        if (!entry.path().filename().string().starts_with(staging_name)) continue;
        const int fd = hold(entry.path().string());
        if (fd < 0) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
        ::close(fd);
    }
}

}  // namespace

KernelspecStaging::KernelspecStaging(const std::string& label) : label_(label) {
    auto user_dir = jupyter_user_data_dir();
    if (!user_dir) throw KernelsError::failed(label + " failed: the user's Jupyter data directory is not known");
    user_dir_ = std::move(*user_dir);
    std::error_code ec;
    fs::create_directories(user_dir_, ec);
    if (ec) throw KernelsError::failed(label + " failed: creating " + user_dir_ + ": " + os_error_text(ec.value()));
    remove_abandoned(user_dir_);
    std::string pattern = env_discovery::join_path(user_dir_, std::string(staging_pattern));
    if (!::mkdtemp(pattern.data())) {
        throw KernelsError::failed(label + " failed: creating a folder in " + user_dir_ + ": " + os_error_text(errno));
    }
    prefix_ = std::move(pattern);
    held_ = hold(prefix_);
}

KernelspecStaging::~KernelspecStaging() {
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
    if (held_ >= 0) ::close(held_);
}

void KernelspecStaging::move_into_place(const std::string& name) const {
    const fs::path staged = fs::path(prefix_) / "share" / "jupyter" / "kernels" / name;
    std::error_code ec;
    if (!fs::is_regular_file(staged / "kernel.json", ec)) {
        throw KernelsError::failed(label_ + " failed: it wrote no kernelspec " + name);
    }
    const fs::path kernels = fs::path(user_dir_) / "kernels";
    fs::create_directories(kernels, ec);
    if (ec)
        throw KernelsError::failed(label_ + " failed: creating " + kernels.string() + ": " + os_error_text(ec.value()));
    const fs::path target = kernels / name;
    if (const int error = move_or_exchange(staged, target)) {
        throw KernelsError::failed(label_ + " failed: moving the kernelspec to " + target.string() + ": " +
                                   os_error_text(error));
    }
}

}  // namespace zarvo::kernels
