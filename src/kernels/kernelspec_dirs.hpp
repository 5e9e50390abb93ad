#pragma once
// Where kernelspecs live and how they are listed, read and removed.

#include "kernels/kernelspec.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zarvo::kernels {

/// One listed kernelspec: its directory's name and its "kernel.json".
struct KernelspecEntry {
    std::string name;
    std::string kernel_json;
};

/// The user's Jupyter data directory, where `--user` registrations go: $JUPYTER_DATA_DIR, else
/// $XDG_DATA_HOME/jupyter, else <home>/.local/share/jupyter; none when none of them can be formed.
std::optional<std::string> jupyter_user_data_dir();

/// The Jupyter data directories consulted without asking jupyter: the user's data directory (left
/// out when it cannot be formed), "/usr/local/share/jupyter", "/usr/share/jupyter".
std::vector<std::string> jupyter_data_dirs();

/// Appends the kernelspecs of `<data_dir>/kernels` whose names `seen` does not hold yet, in
/// listing order, adding their names to `seen`.
void scan_data_dir(const std::string& data_dir, std::set<std::string>& seen, std::vector<KernelspecEntry>& out);

/// The kernelspecs of `jupyter_data_dirs()`, a name listed once (the first directory wins).
std::vector<KernelspecEntry> list_kernelspecs();

/// Removes the directory of the first listed kernelspec named `name`; false when none is listed.
/// Throws std::filesystem::filesystem_error when the removal fails.
bool remove_kernelspec(const std::string& name);

/// Whether `candidate`, canonicalised when it can be, names `known` (bytes or components equal).
bool same_path(const std::string& known, const std::string& candidate);

/// The whole of a "kernel.json" as one JSON value; none when it cannot be read or parsed.
std::optional<boost::json::value> read_kernel_json(const std::string& path);

/// The text at `key` of a JSON object, or none (also when `document` is not an object).
std::optional<std::string> json_text(const boost::json::value& document, std::string_view key);

/// The text elements of the "argv" array, in order; empty without such an array.
std::vector<std::string> json_argv(const boost::json::value& document);

/// The body of "list_kernel_specs": every listed kernelspec whose "kernel.json" parses. Never fails.
std::vector<KernelSpec> list_kernel_specs();

}  // namespace zarvo::kernels
