#pragma once
// Everything a kernel start needs before the process is spawned: working directory, interrupt
// mode, session id, ports, key and connection file; and the child's command line and environment.

#include "kernel/launch/connection_info.hpp"
#include "kernel/launch/ports.hpp"

#include <boost/json/value.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zarvo::kernel {

/// The notebook's folder as text (bad UTF-8 replaced by U+FFFD), or empty when the path has none.
std::string kernel_working_dir(std::string_view notebook_path);

/// True exactly when kernel_json is an object whose "interrupt_mode" is the string "message".
bool interrupt_mode_is_message(const boost::json::value& kernel_json);

/// The interrupt mode of the kernelspec in spec_dir ("kernel.json"); false without a spec_dir or
/// when the file cannot be read or is not JSON.
bool interrupt_by_message_for(const std::optional<std::string>& spec_dir);

/// argv with every element that is exactly "{connection_file}" replaced by the file's path; the
/// first element is the program. Throws KernelFailure Protocol "Empty argv in kernelspec".
std::vector<std::string> kernel_command_line(const std::vector<std::string>& argv,
                                             const std::filesystem::path& connection_file);

/// The child's environment ("NAME=value" entries): the base with PATH set to path_env, unless
/// path_env is empty, in which case the base's PATH stays as it is.
std::vector<std::string> kernel_environment(std::vector<std::string> base, std::string_view path_env);

/// The details of a failed kernel spawn: "Spawn kernel '{program}': {cause}". The cause names the
/// working folder when that is what cannot be entered, since the system reports it with the same
/// error as a missing program.
std::string spawn_failure_details(const std::string& program, const std::string& working_dir,
                                  const std::error_code& error);

/// This process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

/// A prepared start: what the spawn and the connect step take.
struct KernelLaunch {
    std::string session_id;
    ConnectionInfo connection;
    std::filesystem::path connection_file;
    std::string working_dir;
    bool interrupt_by_message = false;
    /// Still holding the five ports; close them right before spawning the kernel.
    KernelPorts ports;
};

/// Allocates five ports and writes them into info as shell, iopub, stdin, control and hb, in
/// allocation order. The ports stay held until the result is closed or dropped.
KernelPorts assign_fresh_ports(ConnectionInfo& info);

/// Working directory, interrupt mode, a fresh session id, five ports, a fresh key, the
/// ConnectionInfo, the runtime directory and the connection file "kernel-{session id}.json" in it,
/// in that order. Throws KernelFailure with the failing step's kind and text; the ports are released
/// on failure.
KernelLaunch prepare_kernel_launch(std::string_view kernel_name, const std::optional<std::string>& spec_dir,
                                   std::string_view notebook_path, const std::filesystem::path& runtime_dir);

}  // namespace zarvo::kernel
