#pragma once
// Fixtures for discovery tests: a temporary directory with its own HOME and XDG variables, real
// virtual environments made by Debian's python3, and small files.

#include "env_discovery/models.hpp"
#include "runtime/children_started.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace discovery_test {

namespace fs = std::filesystem;

/// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

/// A temporary tree with HOME, XDG and tool variables pointing into it.
class Sandbox {
public:
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "zarvo-discovery-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(home());
        env_.set("HOME", home());
        env_.set("XDG_DATA_HOME", std::nullopt);
        env_.set("XDG_CACHE_HOME", std::nullopt);
        env_.set("JUPYTER_DATA_DIR", std::nullopt);
        env_.set("JUPYTER_PATH", std::nullopt);
        env_.set("WORKON_HOME", std::nullopt);
        env_.set("PYENV_ROOT", std::nullopt);
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string path(const std::string& relative = "") const {
        return relative.empty() ? root_ : root_ + "/" + relative;
    }
    std::string home() const { return root_ + "/home"; }
    EnvGuard& env() { return env_; }

private:
    std::string root_;
    EnvGuard env_;
};

inline void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline void write_script(const std::string& path, const std::string& content) {
    write_file(path, content);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

inline void run_or_fail(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

/// A real virtual environment made by Debian's python3 (without pip, which is slow to install).
/// Python records the command that made it in "pyvenv.cfg", and with it the sandbox's random name,
/// which can spell "uv" and so turn a plain environment into a uv one; that line is left out.
inline void make_venv(const std::string& dir, const std::string& extra = "") {
    run_or_fail("/usr/bin/python3 -m venv --without-pip " + extra + " '" + dir + "'");
    const std::string config = dir + "/pyvenv.cfg";
    std::ifstream in(config, std::ios::binary);
    std::string kept, line;
    while (std::getline(in, line)) {
        if (!line.starts_with("command = ")) kept += line + "\n";
    }
    in.close();
    std::ofstream(config, std::ios::binary | std::ios::trunc) << kept;
}

/// Lays pip's package into the environment at `prefix`, where "pip install" would find it:
/// `<prefix>/lib/<python folder>/site-packages/pip` (a folder "python3" when there is none yet).
inline void add_pip(const std::string& prefix) {
    std::string folder = prefix + "/lib/python3";
    if (fs::exists(prefix + "/lib")) {
        for (const auto& entry : fs::directory_iterator(prefix + "/lib")) {
            if (entry.path().filename().string().starts_with("python")) folder = entry.path().string();
        }
    }
    write_file(folder + "/site-packages/pip/__init__.py", "");
}

/// A wheel of a one-module package `name` (the module prints nothing and defines VERSION), built
/// offline by Debian's pip into `out_dir`; returns the wheel's path.
inline std::string build_local_wheel(const std::string& name, const std::string& work_dir) {
    const std::string src = work_dir + "/" + name + "-src";
    write_file(src + "/setup.py", "from setuptools import setup\nsetup(name='" + name +
                                      "', version='0.0.1', py_modules=['" + name + "'])\n");
    write_file(src + "/" + name + ".py", "VERSION = '0.0.1'\n");
    const std::string out = work_dir + "/wheels";
    run_or_fail("/usr/bin/python3 -m pip wheel --no-index --no-build-isolation --no-deps -q -w '" + out + "' '" + src +
                "'");
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().filename().string().starts_with(name + "-")) return entry.path().string();
    }
    ADD_FAILURE() << "no wheel of " << name << " in " << out;
    return "";
}

/// Runs an awaitable to its end on a small runtime.
template <class T>
T run(boost::asio::awaitable<T> op) {
    zarvo::runtime::Runtime rt(2, 1);
    return rt.block_on(std::move(op));
}

/// Runs an awaitable to its end and counts the child processes started meanwhile.
template <class T>
std::pair<T, std::uint64_t> run_counting_children(boost::asio::awaitable<T> op) {
    const std::uint64_t before = zarvo::runtime::children_started();
    T value = run(std::move(op));
    return {std::move(value), zarvo::runtime::children_started() - before};
}

/// Moves the modification time of everything under `root` an hour back, as for a tree made long
/// ago: the probe cache does not keep answers about folders changed while a probe may have run.
inline void age_tree(const std::string& root) {
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink()) fs::last_write_time(entry.path(), past);
    }
    fs::last_write_time(root, past);
}

/// The probe cache file of the sandbox's user.
inline std::string probe_cache_file(const std::string& home) {
    return home + "/.cache/com.zarvo.desktop/interpreter-probes.json";
}

/// What `/usr/bin/python3 --version` says, without "Python ".
inline std::string system_python_version() {
    FILE* pipe = ::popen("/usr/bin/python3 -c 'import platform; print(platform.python_version(), end=\"\")'", "r");
    char buffer[64] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    return std::string(buffer, n);
}

}  // namespace discovery_test
