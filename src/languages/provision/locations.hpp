#pragma once
// Where the managed Python environment lives under the application's local data directory.

#include <filesystem>
#include <string>
#include <string_view>

namespace zarvo::languages {

/// One text for a data directory however its path was spelled, so that runs over it can meet.
std::string data_dir_key(const std::filesystem::path& data_dir);
/// data_dir/language-servers/python-venv
std::filesystem::path python_venv_dir(const std::filesystem::path& data_dir);
/// The environment's interpreter, python_venv_dir/bin/python.
std::filesystem::path python_venv_interpreter(const std::filesystem::path& data_dir);
/// python_venv_dir/bin/<name>
std::filesystem::path python_venv_bin(const std::filesystem::path& data_dir, std::string_view name);
/// python_venv_dir/<package>.installing: there from before pip changes anything until every step of
/// the install has finished, since pip writes a server's launcher before it has finished. An install
/// made before the mark existed has none and counts as finished.
std::filesystem::path python_venv_install_mark(const std::filesystem::path& data_dir, std::string_view package);
/// python_venv_dir/venv.creating: there from before venv starts until it has made the whole
/// environment. An environment made before the mark existed has none and counts as made.
std::filesystem::path python_venv_creation_mark(const std::filesystem::path& data_dir);

}  // namespace zarvo::languages
