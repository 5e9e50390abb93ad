#include "languages/provision/pip_venv.hpp"

#include "env_discovery/find_in_path.hpp"
#include "host/atomic_file.hpp"
#include "languages/provision/locations.hpp"
#include "languages/provision/provision_step.hpp"
#include "runtime/async_mutex.hpp"

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace zarvo::languages {

namespace fs = std::filesystem;

namespace {

// Two installs into one directory would run venv and pip over each other's half-made files, so
// the runs for a data directory take turns.
std::shared_ptr<runtime::AsyncMutex> provisioning_lock(const fs::path& data_dir) {
    static std::mutex table_lock;
    static std::map<std::string, std::shared_ptr<runtime::AsyncMutex>> locks;
    const std::string key = data_dir_key(data_dir);
    std::lock_guard guard(table_lock);
    auto& lock = locks[key];
    if (!lock) lock = std::make_shared<runtime::AsyncMutex>();
    return lock;
}

std::optional<std::string> find_base_python(const std::string& path_env) {
    if (auto found = env_discovery::find_in_path("python3", path_env)) return found;
    return env_discovery::find_in_path("python", path_env);
}

void remove_venv_dir(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) throw LanguageError{LanguageErrorKind::io, "removing " + dir.string()};
}

// venv makes the interpreter first and pip last. The application killed outright in between never
// gets to clean up, and the next install would take the environment for made and fail in it for
// good; so the environment is made from nothing under a mark that comes off only once venv has
// finished, and whatever a run cut short left is taken away first.
boost::asio::awaitable<void> create_venv(const LanguageContext& context) {
    auto python = find_base_python(context.path_env);
    if (!python) {
        throw LanguageError{
            LanguageErrorKind::io,
            "no Python found on PATH \u2014 install Python 3 (also required to run notebooks) and retry"};
    }
    const fs::path dir = python_venv_dir(context.data_dir);
    const fs::path parent = dir.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw LanguageError{LanguageErrorKind::io, "creating " + parent.string()};
    remove_venv_dir(dir);
    fs::create_directory(dir, ec);
    if (ec) throw LanguageError{LanguageErrorKind::io, "creating " + dir.string()};
    const fs::path mark = python_venv_creation_mark(context.data_dir);
    try {
        host::write_file_atomically(mark, "python -m venv\n");
    } catch (const std::runtime_error&) {
        throw LanguageError{LanguageErrorKind::io, "creating " + mark.string()};
    }
    ProvisionStep venv{"python -m venv", *python, {"-m", "venv", dir.string()}};
    auto creating = run_provision_step(std::move(venv), context.installs.get());
    std::exception_ptr failure;
    try {
        co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing half made is left for the user to wonder about; the mark would have it made again anyway.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        std::rethrow_exception(failure);
    }
    const fs::path interpreter = python_venv_interpreter(context.data_dir);
    if (!regular_file_exists(interpreter)) {
        throw LanguageError{LanguageErrorKind::io,
                            "python -m venv did not produce an interpreter at " + interpreter.string()};
    }
    fs::remove(mark, ec);
    if (ec) throw LanguageError{LanguageErrorKind::io, "removing " + mark.string()};
}

}  // namespace

bool python_venv_made(const fs::path& data_dir) {
    std::error_code ec;
    return regular_file_exists(python_venv_interpreter(data_dir)) &&
           !fs::exists(python_venv_creation_mark(data_dir), ec) && !ec;
}

boost::asio::awaitable<void> install_pip_venv_tool(LanguageContext context, PipVenvTool tool) {
    auto lock = provisioning_lock(context.data_dir);
    auto guard = co_await lock->lock();
    if (!python_venv_made(context.data_dir)) {
        auto creating = create_venv(context);
        co_await std::move(creating);
    }
    // pip writes the server's launcher before it has finished, and may take the installed copy apart
    // before it puts the new one in place: the mark of an install under way goes down before pip
    // changes anything and is taken away only once every step has finished, so an install cut short
    // (the quit, a pip that crashed) leaves nothing that passes for installed and the next request
    // provisions again.
    const fs::path mark = python_venv_install_mark(context.data_dir, tool.package);
    const std::string requirement = tool.package + "==" + tool.version;
    try {
        host::write_file_atomically(mark, requirement + "\n");
    } catch (const std::runtime_error&) {
        throw LanguageError{LanguageErrorKind::io, "creating " + mark.string()};
    }
    ProvisionStep pip{"pip install " + requirement,
                      python_venv_interpreter(context.data_dir).string(),
                      {"-m", "pip", "install", "--only-binary", ":all:", "--no-input", requirement}};
    auto installing = run_provision_step(std::move(pip), context.installs.get());
    co_await std::move(installing);
    if (!regular_file_exists(python_venv_bin(context.data_dir, tool.server_program))) {
        throw LanguageError{LanguageErrorKind::io, tool.server_program + " not found after install"};
    }
    std::error_code ec;
    fs::remove(mark, ec);
    if (ec) throw LanguageError{LanguageErrorKind::io, "removing " + mark.string()};
}

void remove_python_venv(const fs::path& data_dir) {
    const fs::path dir = python_venv_dir(data_dir);
    std::error_code ec;
    if (!fs::exists(dir, ec)) return;
    remove_venv_dir(dir);
}

}  // namespace zarvo::languages
