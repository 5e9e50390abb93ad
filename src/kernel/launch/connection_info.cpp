/*
 * Turns a connection record into the text of a connection file and back, and moves that text to
 * and from disk. Writing goes through connection_file_text into a newly created file; replacing
 * writes such a file under a draft name first and then renames it over the target. Reading
 * collects the whole file, checks its encoding and hands it to the parser. System call failures
 * surface as io failures, malformed JSON and bad fields as protocol failures.
 */
#include "kernel/launch/connection_info.hpp"

#include "kernel/types/errors.hpp"
#include "wire/utf8.hpp"
#include "wire/uuid.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <utility>

namespace zarvo::kernel {
namespace {

// Serializing adds the surrounding quotes and escapes quotes, backslashes and control characters,
// so the result can be pasted into the file text as it is.
std::string json_text(std::string_view text) { return boost::json::serialize(boost::json::string_view(text)); }

std::string os_error_text(int error) { return std::system_category().message(error); }

[[noreturn]] void parse_failure(const std::string& reason) {
    throw KernelFailure(KernelErrorKind::protocol, "Parse connection info: " + reason);
}

const boost::json::value& required(const boost::json::object& object, std::string_view key) {
    const boost::json::value* value = object.if_contains(key);
    if (!value) parse_failure("missing field `" + std::string(key) + "`");
    return *value;
}

std::string required_text(const boost::json::object& object, std::string_view key) {
    const boost::json::value& value = required(object, key);
    if (!value.is_string()) parse_failure("field `" + std::string(key) + "` is not a string");
    return std::string(value.get_string());
}

std::uint16_t required_port(const boost::json::object& object, std::string_view key) {
    const boost::json::value& value = required(object, key);
    // Starts out of range, so a value of another JSON type, such as "5000" in quotes or 5000.0,
    // falls through to the failure below. The unsigned value is compared before its cast, because
    // a huge one could turn negative. 70000 is refused rather than wrapped to 4464, and 0 is
    // accepted.
    std::int64_t port = -1;
    if (value.is_int64()) port = value.get_int64();
    if (value.is_uint64() && value.get_uint64() <= 65535) port = static_cast<std::int64_t>(value.get_uint64());
    if (port < 0 || port > 65535) parse_failure("field `" + std::string(key) + "` is not a 16-bit port");
    return static_cast<std::uint16_t>(port);
}

}  // namespace

std::string connection_file_text(const ConnectionInfo& info) {
    // Each second element is finished JSON: strings already quoted, ports as bare numbers, and a
    // missing kernel name as null, which the parser reads back as missing.
    const std::array<std::pair<std::string_view, std::string>, 10> members{{
        {"ip", json_text(info.ip)},
        {"transport", json_text(info.transport == Transport::tcp ? "tcp" : "ipc")},
        {"shell_port", std::to_string(info.shell_port)},
        {"iopub_port", std::to_string(info.iopub_port)},
        {"stdin_port", std::to_string(info.stdin_port)},
        {"control_port", std::to_string(info.control_port)},
        {"hb_port", std::to_string(info.hb_port)},
        {"key", json_text(info.key)},
        {"signature_scheme", json_text(info.signature_scheme)},
        {"kernel_name", info.kernel_name ? json_text(*info.kernel_name) : std::string("null")},
    }};
    std::string text = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += "  \"";
        text += members[i].first;
        text += "\": ";
        text += members[i].second;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    text += "}";
    return text;
}

ConnectionInfo parse_connection_info(std::string_view text) {
    // The error_code overload reports malformed text without throwing, so the failure can be
    // raised as a KernelFailure like the field errors.
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(text, error);
    if (error) parse_failure(error.message());
    if (!value.is_object()) parse_failure("expected a JSON object");
    const boost::json::object& object = value.get_object();
    ConnectionInfo info;
    info.ip = required_text(object, "ip");
    std::string transport = required_text(object, "transport");
    if (transport == "tcp") {
        info.transport = Transport::tcp;
    } else if (transport == "ipc") {
        info.transport = Transport::ipc;
    } else {
        parse_failure("unknown transport `" + transport + "`, expected `tcp` or `ipc`");
    }
    info.shell_port = required_port(object, "shell_port");
    info.iopub_port = required_port(object, "iopub_port");
    info.stdin_port = required_port(object, "stdin_port");
    info.control_port = required_port(object, "control_port");
    info.hb_port = required_port(object, "hb_port");
    info.key = required_text(object, "key");
    info.signature_scheme = required_text(object, "signature_scheme");
    // An absent member and an explicit null both leave the name unset; any other non-string is
    // refused.
    if (const boost::json::value* name = object.if_contains("kernel_name"); name && !name->is_null()) {
        if (!name->is_string()) parse_failure("field `kernel_name` is not a string");
        info.kernel_name = std::string(name->get_string());
    }
    return info;
}

void write_connection_file(const std::filesystem::path& path, const ConnectionInfo& info) {
    const std::string text = connection_file_text(info);
    // O_EXCL makes the open fail if the name exists at all, even as a dangling symbolic link. The
    // file holds the signing key, so it gets mode 0600 at creation, with no moment at which others
    // could open it, and O_CLOEXEC keeps the descriptor out of programs started later.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw KernelFailure(KernelErrorKind::io, "Write connection file: " + os_error_text(errno));
    // A part of a file (a full disk) would be taken for a kernel's file by every Jupyter client
    // listing the folder, so only a whole one stays.
    auto abandon = [&](int error) {
        // The error arrives as a parameter, taken from errno before close and unlink can overwrite
        // it.
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
        return KernelFailure(KernelErrorKind::io, "Write connection file: " + os_error_text(error));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text: if 150 of 400 bytes go out, the next call starts
        // at offset 150 with 250 left.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw abandon(errno);
        done += static_cast<std::size_t>(n);
    }
    const int closed = ::close(fd);
    // Marks the descriptor as gone, so abandon does not close a number that another thread may
    // have been given since.
    fd = -1;
    // Some file systems report a failed write only at close, so an error here also discards the
    // file. An interrupted close is accepted as done.
    if (closed != 0 && errno != EINTR) throw abandon(errno);
}

void replace_connection_file(const std::filesystem::path& path, const ConnectionInfo& info) {
    std::filesystem::path draft = path;
    // The suffix keeps the draft in the target's own folder, since rename cannot cross file
    // systems, and the random part keeps concurrent replacements apart. If writing the draft
    // fails, the exception leaves here with the old file untouched.
    draft += ".new-" + wire::random_uuid();
    write_connection_file(draft, info);
    if (::rename(draft.c_str(), path.c_str()) != 0) {
        // Saved first, because unlink may change errno.
        const int error = errno;
        ::unlink(draft.c_str());
        throw KernelFailure(KernelErrorKind::io, "Write connection file: " + os_error_text(error));
    }
}

ConnectionInfo read_connection_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw KernelFailure(KernelErrorKind::io, "Read connection file: " + os_error_text(errno));
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw KernelFailure(KernelErrorKind::io, "Read connection file: " + os_error_text(error));
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Checked before parsing, so badly encoded bytes are reported as an io failure and not as a
    // JSON error.
    if (!wire::is_valid_utf8(text)) {
        throw KernelFailure(KernelErrorKind::io, "Read connection file: stream did not contain valid UTF-8");
    }
    return parse_connection_info(text);
}

std::string channel_endpoint(const ConnectionInfo& info, std::uint16_t port) {
    if (info.transport == Transport::ipc) return "ipc://" + info.ip + "-" + std::to_string(port);
    return "tcp://" + info.ip + ":" + std::to_string(port);
}

}  // namespace zarvo::kernel
