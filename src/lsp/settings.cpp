#include "lsp/settings.hpp"

#include "lsp/settings_text.hpp"
#include "wire/parse_tree.hpp"
#include "wire/reader.hpp"
#include "wire/utf8.hpp"
#include "wire/writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zarvo::lsp {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(LspErrorKind kind, std::string details) { throw LspError{kind, std::move(details)}; }

std::string os_error(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The whole file; a stream would take a failed read (a directory opens, then reads EISDIR) for
// the end of an empty file. Only a regular file is read: opening a pipe would wait for a writer,
// and a device may never end, so either would hold the caller (the main thread, for the page's
// settings) for good. The open does not wait, and the kind is asked of what was opened.
std::string read_text(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fail(LspErrorKind::io, "read " + path.string() + ": " + os_error(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int stat_errno = errno;
        ::close(fd);
        fail(LspErrorKind::io, "read " + path.string() + ": " + os_error(stat_errno));
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        fail(LspErrorKind::io,
             "read " + path.string() + ": " + (S_ISDIR(opened.st_mode) ? os_error(EISDIR) : "not a regular file"));
    }
    std::string text;
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int read_errno = errno;
            ::close(fd);
            fail(LspErrorKind::io, "read " + path.string() + ": " + os_error(read_errno));
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The file a save replaces, for what the user wrote in it beside the overrides; empty when there
// is none that can be read as text.
std::string text_to_replace(const fs::path& path) {
    try {
        std::string text = read_text(path);
        if (wire::is_valid_utf8(text)) return text;
    } catch (const LspError&) {
    }
    return {};
}

// The file a save replaces: lsp.json, or where it leads when it is a link (into a folder of
// dotfiles, say), so the link stays and goes on leading to the settings.
fs::path linked_file(const fs::path& path) {
    fs::path file = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
        const fs::path target = fs::read_symlink(file, ec);
        if (ec) return file;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

}  // namespace

fs::path lsp_settings_path(const fs::path& config_dir) {
    if (config_dir.empty()) fail(LspErrorKind::io, "resolve app config directory: no configuration directory");
    return config_dir / "lsp.json";
}

LspSettings load_lsp_settings(const fs::path& config_dir) {
    const fs::path path = lsp_settings_path(config_dir);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return {};
    const std::string text = read_text(path);
    if (!wire::is_valid_utf8(text))
        fail(LspErrorKind::io, "read " + path.string() + ": stream did not contain valid UTF-8");
    // A file made and not yet written is no broken one: left unread, it would keep every language
    // from its server until the user wrote it.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    try {
        const wire::Node root = wire::parse_text(text);
        LspSettings settings;
        wire::read_node(root, settings);
        // Unlike other text read, the file names each key of every object once: a language, and
        // also a member that no reading looks at, whose repeat would leave the user unsure which
        // one counts.
        wire::refuse_repeated_keys(root);
        return settings;
    } catch (const wire::ReadError& e) {
        fail(LspErrorKind::protocol, "parse " + path.string() + ": " + e.what());
    }
}

void save_lsp_settings(const fs::path& config_dir, const LspSettings& settings) {
    const fs::path path = lsp_settings_path(config_dir);
    const fs::path dir = path.parent_path();
    if (dir.empty()) fail(LspErrorKind::io, "settings path has no parent directory");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) fail(LspErrorKind::io, "create " + dir.string() + ": " + ec.message());
    std::string text;
    try {
        text = settings_file_text(text_to_replace(path), settings);
    } catch (const std::exception& e) {
        fail(LspErrorKind::protocol, std::string("serialize settings: ") + e.what());
    }

    const fs::path file = linked_file(path);
    const fs::path file_dir = file.parent_path();
    // A unique name per save, so two saves never write into the same temporary file.
    std::string temp = (file_dir / (file.filename().string() + ".tmp.XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail(LspErrorKind::io, "write " + temp + ": " + os_error(errno));
    // The new file keeps the permissions the user gave the old one.
    struct stat old_file {};
    if (::stat(file.c_str(), &old_file) == 0) ::fchmod(fd, old_file.st_mode & 07777);
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    int write_errno = errno;
    // A file system may report a lost write only when the file is closed.
    if (::close(fd) != 0 && errno != EINTR && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        ::unlink(temp.c_str());
        fail(LspErrorKind::io, "write " + temp + ": " + os_error(write_errno));
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int rename_errno = errno;
        ::unlink(temp.c_str());
        fail(LspErrorKind::io, "replace " + path.string() + ": " + os_error(rename_errno));
    }
    const int dir_fd = ::open(file_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

}  // namespace zarvo::lsp
