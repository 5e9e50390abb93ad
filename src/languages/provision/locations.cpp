/*
 * Joins fixed names onto the data directory to place the managed environment and its marks, and
 * makes the key by which runs over one directory find each other; only the key consults the file
 * system.
 */
#include "languages/provision/locations.hpp"

#include <system_error>

namespace zarvo::languages {

std::string data_dir_key(const std::filesystem::path& data_dir) {
    std::error_code ec;
    // Resolves links in the part of the path that exists, so a directory not made yet still gets a
    // key. On an error the spelling alone is tidied: "/a/./b/../c" becomes "/a/c", with links left
    // unresolved.
    std::filesystem::path key = std::filesystem::weakly_canonical(data_dir, ec);
    if (ec) key = data_dir.lexically_normal();
    return key.string();
}

std::filesystem::path python_venv_dir(const std::filesystem::path& data_dir) {
    return data_dir / "language-servers" / "python-venv";
}

std::filesystem::path python_venv_interpreter(const std::filesystem::path& data_dir) {
    return python_venv_dir(data_dir) / "bin" / "python";
}

std::filesystem::path python_venv_bin(const std::filesystem::path& data_dir, std::string_view name) {
    return python_venv_dir(data_dir) / "bin" / std::string(name);
}

std::filesystem::path python_venv_install_mark(const std::filesystem::path& data_dir, std::string_view package) {
    return python_venv_dir(data_dir) / (std::string(package) + ".installing");
}

std::filesystem::path python_venv_creation_mark(const std::filesystem::path& data_dir) {
    return python_venv_dir(data_dir) / "venv.creating";
}

}  // namespace zarvo::languages
