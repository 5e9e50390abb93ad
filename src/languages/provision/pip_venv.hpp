#pragma once
// The managed Python environment: created with the machine's Python, filled with pip, removed whole.

#include "languages/language_extension.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

namespace zarvo::languages {

/// A tool installed with pip into the managed environment.
struct PipVenvTool {
    std::string package;
    std::string version;
    std::string server_program;  ///< must exist in the environment's bin directory afterwards
};

/// Whether the environment has been made: its interpreter is there and no venv run that began making
/// it was cut short.
bool python_venv_made(const std::filesystem::path& data_dir);

/// Creates the environment when it has not been made, then installs package==version with pip
/// (binary distributions only, never asking a question). Runs for one data directory never overlap.
/// The tool's mark of an install under way (python_venv_install_mark) is written before pip runs and
/// taken away once all of it has finished. Throws LanguageError (Io). Nothing else is removed after a failure.
boost::asio::awaitable<void> install_pip_venv_tool(LanguageContext context, PipVenvTool tool);

/// Removes the managed environment with everything in it; nothing when it does not exist.
/// Throws LanguageError (Io) "removing {}".
void remove_python_venv(const std::filesystem::path& data_dir);

}  // namespace zarvo::languages
