/*
 * Prepares a kernel start and builds the child's command line and environment.
 * prepare_kernel_launch runs the steps in sequence and returns a KernelLaunch whose listeners
 * still hold the ports; the actor closes them just before it spawns. For each spawn attempt the
 * actor then calls kernel_command_line and kernel_environment, and spawn_failure_details if the
 * spawn itself fails. A relaunch calls only assign_fresh_ports again, on the ConnectionInfo it
 * already has.
 */
#include "kernel/launch/launch.hpp"

#include "kernel/launch/runtime_dir.hpp"
#include "kernel/types/errors.hpp"
#include "runtime/regular_file.hpp"
#include "wire/utf8.hpp"
#include "wire/uuid.hpp"

#include <boost/json/parse.hpp>

#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zarvo::kernel {

std::string kernel_working_dir(std::string_view notebook_path) {
    std::string trimmed(notebook_path);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // Trailing slashes are gone by now, since they would leave the path without a filename:
    // "/a/b/" becomes "/a/b" and yields "/a". A bare "nb.ipynb" has an empty parent, so the result
    // is empty too.
    std::filesystem::path path(trimmed);
    if (!path.has_filename() || path == path.root_path()) return {};
    std::string parent = path.parent_path().string();
    return wire::utf8_lossy(parent);
}

bool interrupt_mode_is_message(const boost::json::value& kernel_json) {
    const auto* object = kernel_json.if_object();
    if (!object) return false;
    const boost::json::value* mode = object->if_contains("interrupt_mode");
    // The type is tested before get_string, which requires a string; a number or null under the
    // key counts as false.
    return mode && mode->is_string() && mode->get_string() == "message";
}

bool interrupt_by_message_for(const std::optional<std::string>& spec_dir) {
    if (!spec_dir) return false;
    // A named pipe in the file's place would hold the start until a writer came.
    std::optional<std::string> text = runtime::read_regular_file(std::filesystem::path(*spec_dir) / "kernel.json");
    if (!text) return false;
    boost::system::error_code error;
    // As deep as discovery reads it, so a spec it offers is launched as it says.
    boost::json::parse_options options;
    options.max_depth = 10000;
    // Passing error makes bad JSON come back as a code instead of an exception, so a broken spec
    // falls back to false and does not stop the launch.
    boost::json::value value = boost::json::parse(*text, error, {}, options);
    return !error && interrupt_mode_is_message(value);
}

std::vector<std::string> kernel_command_line(const std::vector<std::string>& argv,
                                             const std::filesystem::path& connection_file) {
    if (argv.empty()) throw KernelFailure(KernelErrorKind::protocol, "Empty argv in kernelspec");
    const std::string file = wire::utf8_lossy(connection_file.string());
    std::vector<std::string> command;
    command.reserve(argv.size());
    // Only a whole element matches: "--file={connection_file}" reaches the kernel unchanged.
    for (const auto& element : argv) command.push_back(element == "{connection_file}" ? file : element);
    return command;
}

// Leaves a single PATH entry when path_env is given: the first is overwritten in place, later
// duplicates are dropped, and one is appended if there was none. With "/x", {PATH=/a, HOME=/h,
// PATH=/b} becomes {PATH=/x, HOME=/h}.
std::vector<std::string> kernel_environment(std::vector<std::string> base, std::string_view path_env) {
    if (path_env.empty()) return base;
    std::string entry = "PATH=" + std::string(path_env);
    bool replaced = false;
    for (auto it = base.begin(); it != base.end();) {
        if (it->starts_with("PATH=")) {
            if (replaced) {
                // erase returns the next entry, so the increment below must be skipped or that
                // entry would go unchecked.
                it = base.erase(it);
                continue;
            }
            *it = entry;
            replaced = true;
        }
        ++it;
    }
    if (!replaced) base.push_back(std::move(entry));
    return base;
}

std::string spawn_failure_details(const std::string& program, const std::string& working_dir,
                                  const std::error_code& error) {
    std::string cause = error.message();
    if (!working_dir.empty()) {
        std::error_code folder_error;
        const bool is_folder = std::filesystem::is_directory(working_dir, folder_error);
        // A path that exists but is no directory leaves folder_error clear, so the code is
        // supplied here.
        if (!folder_error && !is_folder) folder_error = std::make_error_code(std::errc::not_a_directory);
        // Execute permission on a directory is the right to enter it, which is_directory does not
        // test.
        if (!folder_error && ::access(working_dir.c_str(), X_OK) != 0)
            folder_error.assign(errno, std::generic_category());
        if (folder_error) cause = "cannot enter the working folder '" + working_dir + "': " + folder_error.message();
    }
    return "Spawn kernel '" + program + "': " + cause;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    // environ itself can be null, for instance after clearenv, hence the first test.
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// Changes nothing in info but the five ports, so the key and kernel name survive a relaunch.
KernelPorts assign_fresh_ports(ConnectionInfo& info) {
    KernelPorts ports = allocate_kernel_ports();
    info.shell_port = ports.ports[0];
    info.iopub_port = ports.ports[1];
    info.stdin_port = ports.ports[2];
    info.control_port = ports.ports[3];
    info.hb_port = ports.ports[4];
    return ports;
}

KernelLaunch prepare_kernel_launch(std::string_view kernel_name, const std::optional<std::string>& spec_dir,
                                   std::string_view notebook_path, const std::filesystem::path& runtime_dir) {
    KernelLaunch launch;
    launch.working_dir = kernel_working_dir(notebook_path);
    launch.interrupt_by_message = interrupt_by_message_for(spec_dir);
    launch.session_id = wire::random_uuid();
    ConnectionInfo& info = launch.connection;
    launch.ports = assign_fresh_ports(info);
    info.key = wire::random_uuid();
    info.kernel_name = std::string(kernel_name);

    create_runtime_dir(runtime_dir);
    launch.connection_file = runtime_dir / ("kernel-" + launch.session_id + ".json");
    // Written last, because info must already hold the ports and the key, and the directory must
    // exist.
    write_connection_file(launch.connection_file, info);
    return launch;
}

}  // namespace zarvo::kernel
