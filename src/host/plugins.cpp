#include "host/plugins.hpp"

#include "host/atomic_file.hpp"

#include <boost/json/serialize.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zarvo::host {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

std::string text_arg(const json::object& args, std::string_view key) {
    const json::value* value = args.if_contains(key);
    if (!value || !value->is_string()) throw std::runtime_error("missing required key " + std::string(key));
    return std::string(value->get_string());
}

bool option(const json::object& args, std::string_view key) {
    const json::value* options = args.if_contains("options");
    if (!options || !options->is_object()) return false;
    const json::value* value = options->get_object().if_contains(key);
    return value && value->is_bool() && value->get_bool();
}

const json::object& object_of(const ipc::Invocation& invocation) {
    static const json::object empty;
    const auto* object = std::get_if<json::object>(&invocation.payload);
    return object ? *object : empty;
}

std::string os_error(const std::string& what, const std::error_code& ec) { return what + ": " + ec.message(); }

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("failed to open file at path: " + path.string() + ": " + std::strerror(errno));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Appending is a rewrite with the old contents first, so an append is as atomic as a save.
void write_text(const fs::path& path, const std::string& contents, bool append) {
    if (!append) return write_file_atomically(path, contents);
    std::string whole;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno != ENOENT) {
        throw std::runtime_error("failed to open file at path: " + path.string() + ": " + std::strerror(errno));
    }
    if (fd >= 0) {
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) whole.append(buffer, static_cast<std::size_t>(n));
        }
        int error = errno;
        ::close(fd);
        if (n < 0) throw std::runtime_error("failed to read file at path: " + path.string() + ": " + std::strerror(error));
    }
    whole += contents;
    write_file_atomically(path, whole);
}

/// Moves an entry without ever replacing one at `to`: the kernel refuses atomically, so an entry that
/// appears between the caller's own check and the move is not lost either.
void rename_no_replace(const fs::path& from, const fs::path& to) {
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    int error = result == 0 ? 0 : errno;
    // A file system without the no-replace flag gets the best it allows: look, then move.
    if (error == EINVAL) {
        struct stat entry {};
        if (::lstat(to.c_str(), &entry) == 0) error = EEXIST;
        else if (errno == ENOENT) error = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (error == EEXIST) {
        throw std::runtime_error("failed to rename old path: " + from.string() + ": an entry already exists at " +
                                 to.string());
    }
    if (error != 0) {
        throw std::runtime_error(os_error("failed to rename old path: " + from.string(),
                                          std::error_code(error, std::generic_category())));
    }
}

json::value stat_of(const fs::path& path) {
    std::error_code ec;
    auto link = fs::symlink_status(path, ec);
    auto status = fs::status(path, ec);
    if (ec) throw std::runtime_error(os_error("failed to get metadata of path: " + path.string(), ec));
    json::object out{{"isFile", fs::is_regular_file(status)},
                     {"isDirectory", fs::is_directory(status)},
                     {"isSymlink", fs::is_symlink(link)},
                     {"size", fs::is_regular_file(status) ? static_cast<std::uint64_t>(fs::file_size(path, ec)) : 0}};
    auto modified = fs::last_write_time(path, ec);
    if (ec) {
        out["mtime"] = nullptr;
    } else {
        auto since_epoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
        out["mtime"] = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    }
    return out;
}

}  // namespace

bool Plugins::run_fs(std::string_view command, const json::object& args, ipc::Responder& responder) {
    const FsScope& scope = capability_.fs_scope;
    auto checked = [&](std::string_view key) { return scope.resolve(text_arg(args, key)); };
    std::error_code ec;
    if (command == "exists") {
        responder.ok(fs::exists(checked("path"), ec) ? "true" : "false");
    } else if (command == "read_dir") {
        fs::path dir = checked("path");
        json::array entries;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code entry_ec;
            entries.push_back(json::object{{"name", it->path().filename().string()},
                                           {"isDirectory", it->is_directory(entry_ec)},
                                           {"isFile", it->is_regular_file(entry_ec)},
                                           {"isSymlink", it->is_symlink(entry_ec)}});
        }
        if (ec) throw std::runtime_error(os_error("failed to read directory at path: " + dir.string(), ec));
        responder.ok(json::serialize(entries));
    } else if (command == "stat") {
        responder.ok(json::serialize(stat_of(checked("path"))));
    } else if (command == "read_text_file") {
        responder.ok(json::serialize(json::string(read_whole(checked("path")))));
    } else if (command == "read_file") {
        json::array bytes;
        for (unsigned char c : read_whole(checked("path"))) bytes.push_back(c);
        responder.ok(json::serialize(bytes));
    } else if (command == "write_text_file") {
        write_text(checked("path"), text_arg(args, "contents"), option(args, "append"));
        responder.ok("null");
    } else if (command == "mkdir") {
        fs::path dir = checked("path");
        if (option(args, "recursive")) fs::create_directories(dir, ec);
        else fs::create_directory(dir, ec);
        if (ec) throw std::runtime_error(os_error("failed to create directory at path: " + dir.string(), ec));
        responder.ok("null");
    } else if (command == "remove") {
        fs::path target = checked("path");
        if (option(args, "recursive")) fs::remove_all(target, ec);
        else if (!fs::remove(target, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec) throw std::runtime_error(os_error("failed to remove path: " + target.string(), ec));
        responder.ok("null");
    } else if (command == "rename") {
        rename_no_replace(checked("oldPath"), checked("newPath"));
        responder.ok("null");
    } else if (command == "copy_file") {
        fs::path from = checked("fromPath"), to = checked("toPath");
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) throw std::runtime_error(os_error("failed to copy file from path: " + from.string(), ec));
        responder.ok("null");
    } else {
        return false;
    }
    return true;
}

bool Plugins::run(std::string_view plugin, std::string_view command, ipc::Invocation& invocation) {
    const json::object& args = object_of(invocation);
    ipc::Responder& responder = invocation.responder;
    try {
        if (plugin == "fs") return run_fs(command, args, responder);
        if (plugin == "path") {
            if (command == "join") {
                fs::path joined;
                const json::value* parts = args.if_contains("paths");
                if (!parts || !parts->is_array()) throw std::runtime_error("missing required key paths");
                for (const auto& part : parts->get_array()) {
                    if (part.is_string()) joined /= std::string(part.get_string());
                }
                responder.ok(json::serialize(json::string(joined.lexically_normal().string())));
            } else if (command == "dirname") {
                fs::path path = text_arg(args, "path");
                if (!path.has_relative_path()) throw std::runtime_error("Path does not have a parent");
                responder.ok(json::serialize(json::string(path.parent_path().string())));
            } else if (command == "basename") {
                std::string name = fs::path(text_arg(args, "path")).filename().string();
                if (const auto* ext = args.if_contains("ext"); ext && ext->is_string() &&
                                                              name.ends_with(std::string_view(ext->get_string()))) {
                    name.resize(name.size() - ext->get_string().size());
                }
                responder.ok(json::serialize(json::string(name)));
            } else {
                return false;
            }
            return true;
        }
        if (plugin == "dialog") {
            if (command == "open") {
                const json::value* options = args.if_contains("options");
                desktop_.open_dialog(options && options->is_object() ? options->get_object() : json::object(),
                                     std::move(responder));
            } else if (command == "confirm" || command == "ask") {
                desktop_.confirm_dialog(args, std::move(responder));
            } else {
                return false;
            }
            return true;
        }
        if (plugin == "clipboard-manager" && command == "write_text") {
            if (!desktop_.write_clipboard(text_arg(args, "text"))) throw std::runtime_error("clipboard unavailable");
            responder.ok("null");
            return true;
        }
        if (plugin == "opener" && command == "open_url") {
            std::string url = text_arg(args, "url");
            if (!opener_url_allowed(capability_, url)) throw std::runtime_error("Not allowed to open url " + url);
            if (!desktop_.open_url(url)) throw std::runtime_error("Failed to open url " + url);
            responder.ok("null");
            return true;
        }
        if (plugin == "event") {
            if (command == "listen") {
                responder.ok(std::to_string(next_listener_++));
            } else if (command == "unlisten") {
                responder.ok("null");
            } else if (command == "emit" || command == "emit_to") {
                const json::value* payload = args.if_contains("payload");
                app_.host().deliver_event(text_arg(args, "event"), payload ? json::serialize(*payload) : "null");
                responder.ok("null");
            } else {
                return false;
            }
            return true;
        }
        if (plugin == "process") {
            if (command != "restart" && command != "exit") return false;
            const json::value* code = args.if_contains("code");
            responder.ok("null");
            desktop_.quit(command == "restart", code && code->is_int64() ? static_cast<int>(code->get_int64()) : 0);
            return true;
        }
        if (plugin == "window") {
            if (command == "start_dragging") desktop_.start_dragging();
            else if (command == "internal_toggle_maximize") desktop_.toggle_maximize();
            else return false;
            responder.ok("null");
            return true;
        }
        if (plugin == "updater") {
            if (command != "check" && command != "download" && command != "download_and_install" &&
                command != "install") {
                return false;
            }
            responder.error_text("updates are not built yet");
            return true;
        }
    } catch (const std::exception& e) {
        if (!responder.answered()) responder.error_text(e.what());
        return true;
    }
    return false;
}

void dispatch_call(const ipc::CommandSet& commands, ipc::App& app, Plugins& plugins, const Caller& caller,
                   ipc::Invocation invocation) {
    GateDecision decision = gate_command(main_capability(), invocation.command, caller);
    switch (decision.kind) {
        case GateDecision::Kind::refused:
            invocation.responder.error_text(decision.error);
            return;
        case GateDecision::Kind::application:
            if (!ipc::invoke_handler(commands, app, invocation)) {
                invocation.responder.error_text("Command " + invocation.command + " not found");
            }
            return;
        case GateDecision::Kind::plugin:
            if (!plugins.run(decision.plugin, decision.command, invocation)) {
                invocation.responder.error_text("Command " + decision.command + " not found");
            }
            return;
    }
}

}  // namespace zarvo::host
