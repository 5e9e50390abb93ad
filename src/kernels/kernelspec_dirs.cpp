/*
 * Finds Jupyter kernelspecs on disk, reads them and deletes them. Directories are visited with the
 * user's first, and a set of names carried from one to the next makes the first kernelspec of a
 * name hide later ones. Listing and removal both go through list_kernelspecs, so they agree on
 * which directory a name means. Directories and files that cannot be read are passed over, while a
 * failed deletion throws.
 */
#include "kernels/kernelspec_dirs.hpp"

#include "env_discovery/paths.hpp"
#include "wire/utf8.hpp"

#include <boost/json/parse.hpp>

#include <filesystem>

namespace zarvo::kernels {

using env_discovery::join_path;

std::optional<std::string> jupyter_user_data_dir() {
    // A variable that is set but empty counts as unset and falls through to the next choice. This
    // one is used as it stands, whereas XDG_DATA_HOME gets a folder appended: "/d" becomes
    // "/d/jupyter".
    if (auto dir = env_discovery::environment_variable("JUPYTER_DATA_DIR"); dir && !dir->empty()) return dir;
    if (auto xdg = env_discovery::environment_variable("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        return join_path(*xdg, "jupyter");
    }
    if (auto home = env_discovery::home_text()) {
        return join_path(join_path(join_path(*home, ".local"), "share"), "jupyter");
    }
    return std::nullopt;
}

std::vector<std::string> jupyter_data_dirs() {
    std::vector<std::string> dirs;
    if (auto user = jupyter_user_data_dir()) dirs.push_back(std::move(*user));
    dirs.emplace_back("/usr/local/share/jupyter");
    dirs.emplace_back("/usr/share/jupyter");
    return dirs;
}

void scan_data_dir(const std::string& data_dir, std::set<std::string>& seen, std::vector<KernelspecEntry>& out) {
    const std::string kernels = join_path(data_dir, "kernels");
    if (!env_discovery::path_exists(kernels)) return;
    auto entries = env_discovery::list_directory(kernels);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string spec_dir = join_path(kernels, entry);
        if (!env_discovery::is_directory(spec_dir)) continue;
        std::string kernel_json = join_path(spec_dir, "kernel.json");
        if (!env_discovery::path_exists(kernel_json)) continue;
        if (entry.empty() || !wire::is_valid_utf8(entry)) continue;
        // The name is claimed only after the checks above, so a user's folder without a
        // "kernel.json" does not hide a complete kernelspec of the same name in a later directory.
        if (!seen.insert(entry).second) continue;
        out.push_back(KernelspecEntry{entry, std::move(kernel_json)});
    }
}

std::vector<KernelspecEntry> list_kernelspecs() {
    std::set<std::string> seen;
    std::vector<KernelspecEntry> entries;
    for (const auto& dir : jupyter_data_dirs()) scan_data_dir(dir, seen, entries);
    return entries;
}

bool remove_kernelspec(const std::string& name) {
    for (const auto& entry : list_kernelspecs()) {
        if (entry.name != name) continue;
        // The parent always exists, because scan_data_dir built this path as the kernelspec's
        // directory plus "kernel.json". Only the first match goes, so a kernelspec of the same
        // name in a later directory shows up in the next listing.
        std::filesystem::remove_all(*env_discovery::parent_path(entry.kernel_json));
        return true;
    }
    return false;
}

// Only `candidate` is resolved, so `known` must already be in resolved form for a path through a
// link to match.
bool same_path(const std::string& known, const std::string& candidate) {
    const std::string resolved = env_discovery::canonical_or_self(candidate);
    return known == resolved || env_discovery::same_components(known, resolved);
}

std::optional<boost::json::value> read_kernel_json(const std::string& path) {
    auto text = env_discovery::read_file(path);
    if (!text) return std::nullopt;
    boost::system::error_code ec;
    // Any valid document is read, however deeply its metadata nests (the parser stops at 32 by default).
    boost::json::parse_options options;
    options.max_depth = 10000;
    boost::json::value document = boost::json::parse(*text, ec, {}, options);
    if (ec) return std::nullopt;
    return document;
}

std::optional<std::string> json_text(const boost::json::value& document, std::string_view key) {
    if (!document.is_object()) return std::nullopt;
    const auto* value = document.as_object().if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

std::vector<std::string> json_argv(const boost::json::value& document) {
    std::vector<std::string> argv;
    if (!document.is_object()) return argv;
    const auto* value = document.as_object().if_contains("argv");
    if (!value || !value->is_array()) return argv;
    for (const auto& element : value->as_array()) {
        // Dropped elements leave no gap: ["python", 1, "-f"] gives "python" and "-f", so positions
        // can differ from those in the file.
        if (element.is_string()) argv.emplace_back(element.as_string());
    }
    return argv;
}

std::vector<KernelSpec> list_kernel_specs() {
    std::vector<KernelSpec> specs;
    for (const auto& entry : list_kernelspecs()) {
        auto document = read_kernel_json(entry.kernel_json);
        if (!document) continue;
        KernelSpec spec;
        spec.name = entry.name;
        spec.display_name = json_text(*document, "display_name").value_or(entry.name);
        // A missing language stays empty here, while kernel discovery reports it as "unknown".
        spec.language = json_text(*document, "language").value_or("");
        spec.argv = json_argv(*document);
        spec.interrupt_mode = json_text(*document, "interrupt_mode") == std::optional<std::string>("message")
                                  ? InterruptMode::message
                                  : InterruptMode::signal;
        specs.push_back(std::move(spec));
    }
    return specs;
}

}  // namespace zarvo::kernels
