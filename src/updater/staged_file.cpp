/*
 * Creates a uniquely named file next to the target, takes bytes into it and finally renames it
 * over the target. The object owns both the descriptor and the temporary name, and its destructor
 * gives up whatever is left of them, so an exception between the steps cleans up by itself. The
 * order is fixed: construct, write as often as needed, then call replace_target once, because it
 * closes the descriptor that write uses.
 */
#include "updater/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace zarvo::updater {
namespace {

std::string cannot(const std::string& what, int error) {
    return "cannot replace the installed program: " + what + ": " + std::strerror(error);
}

std::string random_suffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 35);
    std::string s;
    for (int i = 0; i < 12; ++i) s.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[digit(device)]);
    return s;
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path target) : target_(std::move(target)) {
    const auto folder = target_.parent_path();
    if (::access(folder.c_str(), W_OK) != 0)
        throw std::runtime_error(cannot("no write access to " + folder.string(), errno));
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        // The file must lie in the target's own folder because a rename cannot cross file systems.
        path_ = folder / ("." + target_.filename().string() + ".update-" + random_suffix());
        // O_EXCL makes the call fail on a name already in use, even by a symbolic link, so no
        // existing file is overwritten. That failure alone leads to another suffix, up to 16
        // times.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST)
            throw std::runtime_error(cannot("cannot create a file in " + folder.string(), errno));
    }
    if (fd_ < 0) throw std::runtime_error(cannot("cannot create a file in " + folder.string(), EEXIST));
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlink(path_.c_str());
}

void StagedFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take fewer bytes than asked: if 60 of 100 are taken, the next round sends
        // the other 40.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(cannot("writing " + path_.string() + " failed", errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void StagedFile::replace_target() {
    struct stat installed {};
    if (::stat(target_.c_str(), &installed) != 0) throw std::runtime_error(cannot(target_.string(), errno));
    // The mask drops the file type and keeps the mode bits, so 0100755 becomes 0755. The flush
    // comes before the rename, or a crash could leave the target's name on data that never reached
    // the disk.
    if (::fchmod(fd_, installed.st_mode & 07777) != 0 || ::fsync(fd_) != 0) {
        throw std::runtime_error(cannot("preparing " + path_.string() + " failed", errno));
    }
    // A file system may report a lost write only when the file is closed.
    const int closed = ::close(fd_);
    // Cleared before any throw, so that the destructor cannot close a descriptor number that may
    // by then belong to another file.
    fd_ = -1;
    if (closed != 0 && errno != EINTR)
        throw std::runtime_error(cannot("preparing " + path_.string() + " failed", errno));
    if (::rename(path_.c_str(), target_.c_str()) != 0) throw std::runtime_error(cannot(target_.string(), errno));
    // The temporary name is gone now, so the destructor must not unlink it.
    placed_ = true;
    // The rename itself is made durable by flushing the folder.
    if (int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace zarvo::updater
