#pragma once
// A question discovery asks a tool (poetry's cache folder, jupyter's paths) through the user's probe
// cache: its output is kept with what it depends on and the tool is asked again only when one of
// those changed. What it depends on: the program file found along the child's PATH and the
// interpreter its "#!" line names, the PATH itself and the working folder, the variables the tool
// reads, and the configuration files it reads (whether they exist, and when they were written).

#include "runtime/process_spawn.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zarvo::env_discovery {

struct ToolQuery {
    std::string program;  ///< named bare, looked up along the child's PATH
    std::vector<std::string> args;
    /// Names of the variables the answer depends on; a name ending in '_' stands for every variable
    /// it begins.
    std::vector<std::string> variables;
    /// The configuration files the tool reads, whether or not they exist.
    std::vector<std::string> files;
    runtime::Stdio stdin_mode = runtime::Stdio::inherit;
};

/// The tool's standard output (bad UTF-8 replaced by U+FFFD): remembered, when nothing the answer depends on has
/// changed since a run that exited 0 gave it; else what a run (with `run_query`'s settings) gives, remembered when it
/// exited 0 and nothing changed while it ran. None when the program cannot be started or waited for.
boost::asio::awaitable<std::optional<std::string>> ask_tool(ToolQuery query, std::optional<std::string> path_text);

/// `name` in `folder` and in every folder above it, up to the root: where a tool looks for a
/// project's own configuration file from the working folder up.
std::vector<std::string> in_folder_and_above(const std::string& folder, const std::string& name);

}  // namespace zarvo::env_discovery
