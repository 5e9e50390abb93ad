#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tabular/text_table.hpp"
#include "tabular/types.hpp"

namespace zarvo::tabular::testing {

/// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    /// Writes bytes to a file in the directory and answers its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

/// Runs a Python script with Debian's /usr/bin/python3 in `dir` (HOME pointed there); answers its exit status.
int run_python(const TempDir& dir, const std::string& script);

/// Whether /usr/bin/python3 can import every module named.
bool python_has(const std::vector<std::string>& modules);

/// The directory of the committed fixtures.
std::filesystem::path fixture_dir();

/// The table's answer read back as the record the page receives.
ParsedTable answered(TextTable table);

/// The answer of "parse_table"'s body for `path`, read back as the record the page receives.
ParsedTable import_table(const std::string& path);

/// The error text `import_tabular_file` throws for `path`, or "" when it succeeds.
std::string import_error(const std::string& path);

}  // namespace zarvo::tabular::testing
