/*
 * Gives the tests scratch directories, a way to run Python scripts in them, and short calls that
 * import a table or collect its error. A script is written into the directory and run by a child
 * process whose working directory and home are that same directory, so what it saves by relative
 * name is found there. Imported tables go through the JSON answer and back, so tests see what a
 * reader of the answer sees.
 */
#include "test_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "tabular/table_import.hpp"
#include "tabular/table_json.hpp"
#include "wire/reader.hpp"

namespace zarvo::tabular::testing {

TempDir::TempDir() {
    std::random_device rd;
    // The process id and a random number keep tests running side by side apart.
    path_ = std::filesystem::temp_directory_path() /
            ("zarvo-tabular-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

int run_python(const TempDir& dir, const std::string& script) {
    const std::string script_path = dir.write("script.py", script);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves by _exit so that it doesn't flush buffers or run exit handlers copied
        // from the parent.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path() / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / ".local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir.path() / ".cache").c_str(), 1);
        ::execl("/usr/bin/python3", "python3", script_path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which can't pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool python_has(const std::vector<std::string>& modules) {
    TempDir dir;
    std::string script;
    for (const auto& m : modules) script += "import " + m + "\n";
    return run_python(dir, script) == 0;
}

std::filesystem::path fixture_dir() { return ZARVO_TABULAR_FIXTURES; }

ParsedTable answered(TextTable table) { return wire::from_json<ParsedTable>(answer_json(std::move(table))); }

ParsedTable import_table(const std::string& path) { return answered(import_tabular_file(path)); }

std::string import_error(const std::string& path) {
    try {
        // The table is dropped; exceptions other than TableError pass through to the test.
        import_tabular_file(path);
    } catch (const TableError& e) {
        return e.what();
    }
    return {};
}

}  // namespace zarvo::tabular::testing
