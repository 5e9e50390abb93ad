#pragma once
// The Jupyter connection file: the record, its exact text, and reading it back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::kernel {

enum class Transport { tcp, ipc };

/// The connection-file record; written and read under these member names, in this order.
struct ConnectionInfo {
    std::string ip = "127.0.0.1";
    Transport transport = Transport::tcp;
    std::uint16_t shell_port = 0;
    std::uint16_t iopub_port = 0;
    std::uint16_t stdin_port = 0;
    std::uint16_t control_port = 0;
    std::uint16_t hb_port = 0;
    std::string key;
    std::string signature_scheme = "hmac-sha256";
    std::optional<std::string> kernel_name;
    bool operator==(const ConnectionInfo&) const = default;
};

/// The file's exact text: two-space pretty JSON in field order, no newline after the closing brace.
std::string connection_file_text(const ConnectionInfo& info);

/// Parses a connection file's text: members in any order, unknown members ignored, kernel_name
/// optional. Throws KernelFailure Protocol "Parse connection info: ...".
ConnectionInfo parse_connection_info(std::string_view text);

/// Creates the file (never replacing or following an existing entry) readable by its owner only.
/// Throws KernelFailure Io "Write connection file: ...".
void write_connection_file(const std::filesystem::path& path, const ConnectionInfo& info);

/// Puts a new text in the file's place at once: a kernel starting meanwhile reads the old text or
/// the new, never a part. Throws KernelFailure Io "Write connection file: ...".
void replace_connection_file(const std::filesystem::path& path, const ConnectionInfo& info);

/// Reads and parses a connection file. Throws KernelFailure Io "Read connection file: ..." or
/// Protocol "Parse connection info: ...".
ConnectionInfo read_connection_file(const std::filesystem::path& path);

/// The endpoint of one channel: "tcp://{ip}:{port}" or "ipc://{ip}-{port}".
std::string channel_endpoint(const ConnectionInfo& info, std::uint16_t port);

}  // namespace zarvo::kernel
