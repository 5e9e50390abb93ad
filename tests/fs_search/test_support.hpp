#pragma once
// Fixtures for the search tests: a temporary directory with its own HOME and XDG config
// directory, file helpers, and running the oracles (rg, git) with that environment.
#include <filesystem>
#include <string>
#include <vector>

namespace zarvo::fs_search::testing {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    /// The folder searches run in (dir()/root); HOME is dir()/home, XDG_CONFIG_HOME dir()/xdg.
    std::string root() const { return (dir_ / "root").string(); }
    std::filesystem::path home() const { return dir_ / "home"; }

    /// Writes a file below the tree's directory, creating its parents.
    void write(const std::string& rel, const std::string& content) const;
    void mkdir(const std::string& rel) const;

private:
    std::filesystem::path dir_;
    std::string old_home_, old_xdg_;
    bool had_home_ = false, had_xdg_ = false;
};

/// Runs a command (argv) in `cwd`, returns its standard output; `status` gets the exit code.
std::string run_command(const std::vector<std::string>& argv, const std::string& cwd, int* status = nullptr,
                        const std::string& input = "");

/// Splits text at `sep`, dropping a trailing empty piece.
std::vector<std::string> split(const std::string& text, char sep);

}  // namespace zarvo::fs_search::testing
