#include "host/fs_plugin.hpp"

#include "host/atomic_file.hpp"
#include "host/plugin_records.hpp"
#include "host/plugin_services.hpp"
#include "runtime/regular_file.hpp"
#include "wire/utf8.hpp"

#include <boost/asio/awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::host {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using ipc::arg;
using ipc::Nothing;

std::runtime_error os_failure(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

/// `work` in its turn on `paths`, on the blocking pool. The turn is taken here, as the call
/// arrives; the returned task only waits for it.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> in_turn(ipc::CallContext& call, std::vector<std::string> paths,
                                                     Work work) {
    for (auto& path : paths) path = fs::path(path).lexically_normal().string();
    FileCallOrder::Turn turn = call.state<PluginServices>("plugins")->file_order.enter(std::move(paths));
    return [](runtime::Runtime& runtime, FileCallOrder::Turn turn,
              Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
        co_await turn.wait();
        co_return co_await runtime.spawn_blocking(std::move(work));
    }(call.app().runtime(), std::move(turn), std::move(work));
}

const FsScope& scope_of(ipc::CallContext& call) { return call.state<PluginServices>("plugins")->capability.fs_scope; }

/// The most a read of a whole file answers to the page: the page holds the answer as one string,
/// and its engine's strings end at 2^31 - 1 characters, so no larger file could ever reach it.
constexpr std::uint64_t max_answered_file = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void refuse_as_too_large(const fs::path& path) {
    throw std::runtime_error("failed to read file at path: " + path.string() + ": the file is larger than the " +
                             std::to_string(max_answered_file) + " bytes one answer to the page can hold");
}

/// The whole file; a named pipe or a device is refused at once rather than read, since one would
/// hold the call (and the quit behind it) until a writer came, or never end. A file past `limit`
/// is refused before it is read, and one that grows past it while it is read as soon as it does.
std::string read_whole(const fs::path& path, int extra_flags = 0,
                       std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
    runtime::RegularFile file = runtime::open_regular_file(path, extra_flags);
    if (!file.fd) throw std::runtime_error("failed to open file at path: " + path.string() + ": " + file.reason());
    if (file.size > limit) refuse_as_too_large(path);
    std::string whole;
    switch (runtime::read_rest(file.fd.get(), whole, limit)) {
    case runtime::ReadEnd::whole: return whole;
    case runtime::ReadEnd::too_large: refuse_as_too_large(path);
    case runtime::ReadEnd::failed: break;
    }
    throw os_failure("failed to read file at path: " + path.string(), errno);
}

/// Text in another encoding (Latin-1, UTF-16) would reach the page with U+FFFD in place of its
/// bytes, and a save would write those in for good: such a file is refused instead.
void refuse_unless_utf8(const fs::path& path, std::string_view text) {
    const std::size_t valid = wire::valid_utf8_prefix(text);
    if (valid == text.size()) return;
    throw std::runtime_error("failed to read file at path: " + path.string() +
                             ": the file is not UTF-8 text (invalid at byte " + std::to_string(valid) +
                             "); Zarvo opens text only as UTF-8");
}

/// Appending is a rewrite with the old contents first, so an append is as atomic as a save. A
/// link at the path is not appended through: the read refuses it.
void append_text(const fs::path& path, const std::string& contents) {
    struct stat entry {};
    std::string whole = ::lstat(path.c_str(), &entry) == 0 || errno != ENOENT ? read_whole(path, O_NOFOLLOW) : "";
    whole += contents;
    write_file_atomically(path, whole);
}

/// A new file only where no entry is, an append, or a replacement of the whole.
void write_text(const fs::path& path, const std::string& contents, bool append, bool create_new) {
    if (create_new)
        create_file_atomically(path, contents);
    else if (append)
        append_text(path, contents);
    else
        write_file_atomically(path, contents);
}

/// Moves an entry without ever replacing one at `to`: the kernel refuses atomically, so an entry that
/// appears between the caller's own check and the move is not lost either. A link moves as itself.
void rename_no_replace(const fs::path& from, const fs::path& to) {
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    int error = result == 0 ? 0 : errno;
    // A file system without the no-replace flag gets the best it allows: look, then move.
    if (error == EINVAL) {
        struct stat entry {};
        if (::lstat(to.c_str(), &entry) == 0)
            error = EEXIST;
        else if (errno == ENOENT)
            error = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (error == EEXIST) {
        throw std::runtime_error("failed to rename old path: " + from.string() + ": an entry already exists at " +
                                 to.string());
    }
    if (error != 0) throw os_failure("failed to rename old path: " + from.string(), error);
}

/// Removes the entry itself: a link or a file is unlinked, a folder removed (with what it holds
/// when `recursive`; links inside it are removed as links).
void remove_entry(const fs::path& path, bool recursive) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) throw os_failure("failed to remove path: " + path.string(), errno);
    int result = 0;
    if (!S_ISDIR(entry.st_mode)) {
        result = ::unlink(path.c_str());
    } else if (recursive) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec) throw os_failure("failed to remove path: " + path.string(), ec.value());
    } else {
        result = ::rmdir(path.c_str());
    }
    if (result != 0) throw os_failure("failed to remove path: " + path.string(), errno);
}

std::int64_t milliseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

FileInfo stat_entry(const fs::path& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) throw os_failure("failed to get metadata of path: " + path.string(), errno);
    return FileInfo{S_ISREG(entry.st_mode), S_ISDIR(entry.st_mode), S_ISLNK(entry.st_mode),
                    static_cast<std::uint64_t>(entry.st_size), milliseconds(entry.st_mtim)};
}

std::vector<DirEntry> list_folder(const fs::path& dir) {
    std::vector<DirEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // A link shows what it leads to, so a linked folder opens like a folder, and says it is a link.
        entries.push_back(DirEntry{it->path().filename().string(), it->is_directory(entry_ec),
                                   it->is_regular_file(entry_ec), it->is_symlink(entry_ec)});
    }
    if (ec) throw std::runtime_error("failed to read directory at path: " + dir.string() + ": " + ec.message());
    return entries;
}

void make_folder(const fs::path& dir, bool recursive) {
    std::error_code ec;
    if (recursive)
        fs::create_directories(dir, ec);
    else if (!fs::create_directory(dir, ec) && !ec)
        ec = std::make_error_code(std::errc::file_exists);
    if (ec) throw std::runtime_error("failed to create directory at path: " + dir.string() + ": " + ec.message());
}

}  // namespace

std::vector<ipc::Command> fs_plugin_commands() {
    std::vector<ipc::Command> commands;
    commands.push_back(ipc::task_command<std::vector<DirEntry>, ipc::NoError>(
        "plugin:fs|read_dir", " The entries of a folder, in the order the system lists them.",
        [](ipc::CallContext& call, std::string path) {
            return in_turn(call, {path},
                           [&scope = scope_of(call), path] { return list_folder(scope.resolve_followed(path)); });
        },
        arg<std::string>("path")));
    commands.push_back(ipc::task_command<bool, ipc::NoError>(
        "plugin:fs|exists", " Whether an entry is at the path (a dangling link is one).",
        [](ipc::CallContext& call, std::string path) {
            return in_turn(call, {path}, [&scope = scope_of(call), path] {
                struct stat entry {};
                return ::lstat(scope.resolve(path).c_str(), &entry) == 0;
            });
        },
        arg<std::string>("path")));
    commands.push_back(ipc::task_command<FileInfo, ipc::NoError>(
        "plugin:fs|stat", " What is known of the entry at the path; a link is described as itself.",
        [](ipc::CallContext& call, std::string path) {
            return in_turn(call, {path}, [&scope = scope_of(call), path] { return stat_entry(scope.resolve(path)); });
        },
        arg<std::string>("path")));
    commands.push_back(ipc::task_command<std::string, ipc::NoError>(
        "plugin:fs|read_text_file", " The whole file as text.",
        [](ipc::CallContext& call, std::string path) {
            return in_turn(call, {path}, [&scope = scope_of(call), path] {
                const fs::path file = scope.resolve_followed(path);
                std::string text = read_whole(file, 0, max_answered_file);
                refuse_unless_utf8(file, text);
                return text;
            });
        },
        arg<std::string>("path")));
    commands.push_back(ipc::task_command<std::vector<std::uint8_t>, ipc::NoError>(
        "plugin:fs|read_file", " The whole file as bytes.",
        [](ipc::CallContext& call, std::string path) {
            return in_turn(call, {path}, [&scope = scope_of(call), path] {
                const std::string bytes = read_whole(scope.resolve_followed(path), 0, max_answered_file);
                return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
            });
        },
        arg<std::string>("path")));
    commands.push_back(ipc::task_command<Nothing, ipc::NoError>(
        "plugin:fs|write_text_file",
        " Replaces the file's contents whole (or adds to them with `append`); a link at the path is\n"
        " replaced, never written through. With `createNew` the file is made only where no entry is\n"
        " (a dangling link is one), and an entry there is never replaced.",
        [](ipc::CallContext& call, std::string path, std::string contents, std::optional<bool> append,
           std::optional<bool> create_new) {
            return in_turn(
                call, {path}, [&scope = scope_of(call), path, contents = std::move(contents), append, create_new] {
                    write_text(scope.resolve(path), contents, append.value_or(false), create_new.value_or(false));
                    return Nothing{};
                });
        },
        arg<std::string>("path"), arg<std::string>("contents"), arg<std::optional<bool>>("append"),
        arg<std::optional<bool>>("create_new")));
    commands.push_back(ipc::task_command<Nothing, ipc::NoError>(
        "plugin:fs|mkdir", " Makes a folder (and its missing parents with `recursive`).",
        [](ipc::CallContext& call, std::string path, std::optional<bool> recursive) {
            return in_turn(call, {path}, [&scope = scope_of(call), path, recursive] {
                make_folder(scope.resolve(path), recursive.value_or(false));
                return Nothing{};
            });
        },
        arg<std::string>("path"), arg<std::optional<bool>>("recursive")));
    commands.push_back(ipc::task_command<Nothing, ipc::NoError>(
        "plugin:fs|remove",
        " Removes the entry at the path: a link as the link; a folder that holds anything only with\n"
        " `recursive`.",
        [](ipc::CallContext& call, std::string path, std::optional<bool> recursive) {
            return in_turn(call, {path}, [&scope = scope_of(call), path, recursive] {
                remove_entry(scope.resolve(path), recursive.value_or(false));
                return Nothing{};
            });
        },
        arg<std::string>("path"), arg<std::optional<bool>>("recursive")));
    commands.push_back(ipc::task_command<Nothing, ipc::NoError>(
        "plugin:fs|rename", " Moves an entry (a link as the link); an entry at `newPath` is never replaced.",
        [](ipc::CallContext& call, std::string old_path, std::string new_path) {
            return in_turn(call, {old_path, new_path}, [&scope = scope_of(call), old_path, new_path] {
                rename_no_replace(scope.resolve(old_path), scope.resolve(new_path));
                return Nothing{};
            });
        },
        arg<std::string>("old_path"), arg<std::string>("new_path")));
    commands.push_back(ipc::task_command<Nothing, ipc::NoError>(
        "plugin:fs|copy_file",
        " Makes `toPath` a copy of the file at `fromPath` (read through a link); an entry at `toPath`,\n"
        " a link included, is replaced, or with `createNew` left alone and the copy refused.",
        [](ipc::CallContext& call, std::string from_path, std::string to_path, std::optional<bool> create_new) {
            return in_turn(call, {from_path, to_path}, [&scope = scope_of(call), from_path, to_path, create_new] {
                const auto copy = create_new.value_or(false) ? copy_new_file_atomically : copy_file_atomically;
                copy(scope.resolve_followed(from_path), scope.resolve(to_path));
                return Nothing{};
            });
        },
        arg<std::string>("from_path"), arg<std::string>("to_path"), arg<std::optional<bool>>("create_new")));
    commands.push_back(ipc::task_command<std::uint32_t, ipc::NoError>(
        "plugin:fs|watch",
        " Watches the entries of each folder, not those below them, until \"unwatch\" is given the\n"
        " handle answered. `onEvent` hears of a change at once, then at most every 200 ms while\n"
        " changes keep coming.",
        [](ipc::CallContext& call, std::vector<std::string> paths, ipc::Channel<WatchEvent> on_event) {
            PluginServices& services = *call.state<PluginServices>("plugins");
            return in_turn(call, paths,
                           [&scope = services.capability.fs_scope, &watches = services.folder_watches, paths,
                            channel = std::move(on_event.channel)] {
                               std::vector<FolderWatches::Folder> folders;
                               for (const auto& path : paths)
                                   folders.push_back({path, scope.resolve_followed(path).string()});
                               const ipc::ChannelTransport* page = channel.page();
                               return watches.watch(
                                   std::move(folders),
                                   [channel](std::vector<std::string> changed) {
                                       return channel.send(WatchEvent{std::move(changed)});
                                   },
                                   page);
                           });
        },
        arg<std::vector<std::string>>("paths"), arg<ipc::Channel<WatchEvent>>("onEvent")));
    commands.push_back(ipc::task_command<Nothing, ipc::NoError>(
        "plugin:fs|unwatch",
        " Ends the watch `rid`; its folders are no longer watched unless another watch names them.",
        [](ipc::CallContext& call, std::uint32_t rid) {
            return in_turn(call, {}, [&watches = call.state<PluginServices>("plugins")->folder_watches, rid] {
                if (!watches.unwatch(rid)) throw std::runtime_error("no watch has the handle " + std::to_string(rid));
                return Nothing{};
            });
        },
        arg<std::uint32_t>("rid")));
    return commands;
}

}  // namespace zarvo::host
