#include "lsp/manager.hpp"

#include "env_discovery/find_in_path.hpp"
#include "languages/language_extension.hpp"
#include "lsp/resolution.hpp"
#include "lsp/server_tasks.hpp"
#include "resolved_env.hpp"
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "wire/uuid.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <system_error>

extern char** environ;

namespace zarvo::lsp {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds exit_patience{1};
constexpr std::chrono::milliseconds reader_patience{500};

void set_variable(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
    const std::string prefix = name + "=";
    for (auto& entry : environment) {
        if (entry.starts_with(prefix)) {
            entry = prefix + value;
            return;
        }
    }
    environment.push_back(prefix + value);
}

std::string spawn_error_text(const std::string& executable, const std::system_error& e) {
    return executable + ": " + e.code().message() + " (os error " + std::to_string(e.code().value()) + ")";
}

}  // namespace

std::string resolved_path_env(ipc::App& app) {
    auto resolved = app.states().find<ResolvedEnv>();
    if (!resolved) return {};
    return *resolved->path();
}

std::optional<std::vector<std::string>> server_environment(const LspAcquireRequest& request,
                                                           const std::string& path_env) {
    std::optional<std::string> path;
    std::optional<std::string> virtual_env;
    if (!request.environment_path) {
        if (!path_env.empty()) path = path_env;
    } else {
        const std::string& e = *request.environment_path;
        if (e.find(':') == std::string::npos) {
            std::string joined = e + "/bin:" + e + "/Scripts:" + e + "/Library/bin:" + e;
            for (auto entry : env_discovery::split_path_text(path_env)) joined += ":" + std::string(entry);
            path = std::move(joined);
        }
        if (request.language == "python" && languages::regular_file_exists(std::filesystem::path(e) / "pyvenv.cfg")) {
            virtual_env = e;
        }
    }
    if (!path && !virtual_env) return std::nullopt;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    if (path) set_variable(environment, "PATH", *path);
    if (virtual_env) set_variable(environment, "VIRTUAL_ENV", *virtual_env);
    return environment;
}

std::shared_ptr<LspServerEntry> LspManager::spawn_server(ipc::App& app, const LspAcquireRequest& request,
                                                         const LspServerResolution& resolution,
                                                         const std::string& session_key, const std::string& path_env,
                                                         std::uint32_t restart_count, std::uint32_t ref_count) {
    // A server started after the stop of all would outlive the application, its reader sending
    // into one that is gone.
    if (tables_->closed) throw LspError{LspErrorKind::spawn_failed, "the application is quitting"};
    const std::string server_id = wire::random_uuid();
    runtime::SpawnOptions options;
    options.program = resolution.executable;
    options.args = resolution.args;
    options.stdin_mode = options.stdout_mode = options.stderr_mode = runtime::Stdio::piped;
    options.kill_on_drop = true;
    options.working_directory = request.root_path;
    options.environment = server_environment(request, path_env);

    auto executor = app.runtime().executor();
    std::unique_ptr<runtime::ChildProcess> child;
    try {
        child = std::make_unique<runtime::ChildProcess>(runtime::ChildProcess::spawn(executor, options));
    } catch (const std::system_error& e) {
        throw LspError{LspErrorKind::spawn_failed, spawn_error_text(resolution.executable, e)};
    }
    auto input = child->take_stdin();
    if (!input) throw LspError{LspErrorKind::spawn_failed, "capture stdin"};
    auto output = child->take_stdout();
    if (!output) throw LspError{LspErrorKind::spawn_failed, "capture stdout"};
    auto errors = child->take_stderr();
    if (!errors) throw LspError{LspErrorKind::spawn_failed, "capture stderr"};

    auto entry = std::make_shared<LspServerEntry>();
    entry->server_id = server_id;
    entry->session_key = session_key;
    entry->spec_id = resolution.spec_id;
    entry->language = request.language;
    entry->command = resolution.executable;
    entry->root_uri = request.root_uri;
    entry->request = request;
    entry->environment_identity = request.environment_identity;
    entry->shared = std::make_shared<ServerShared>();
    entry->ref_count = ref_count;
    entry->restart_count = restart_count;
    entry->resolution_source = resolution.source;
    auto [sender, receiver] = OutgoingQueue::create(outgoing_capacity);
    entry->outgoing.emplace(std::move(sender));
    entry->input = std::make_shared<ServerInput>(input->native_handle());
    entry->child = std::move(child);

    // The caller holds the registry lock, so a server whose output ends at once still finds
    // itself registered when its reader takes the lock, and leaves nothing stale behind.
    ServerIdentity identity{tables_, server_id, session_key};
    entry->writer_task = runtime::spawn_task(
        executor, stdin_writer_task(std::move(receiver), std::move(*input), entry->input, identity, entry->shared));
    entry->reader_task =
        runtime::spawn_task(executor, stdout_reader_task(app, identity, entry->shared, std::move(*output)));
    entry->stderr_task = runtime::spawn_task(executor, stderr_tail_task(std::move(*errors), entry->shared));

    tables_->servers.insert(server_id, entry);
    tables_->sessions.insert_or_assign(session_key, server_id);
    return entry;
}

namespace {

asio::awaitable<void> queued_or_failed(asio::awaitable<bool> sending) {
    const bool queued = co_await std::move(sending);
    if (!queued) throw LspError{LspErrorKind::send_failed, "server stdin channel closed"};
}

asio::awaitable<void> already_sent() { co_return; }

}  // namespace

LspServerInfo LspManager::acquire(ipc::App& app, const std::filesystem::path& data_dir, const LspSettings& settings,
                                  const LspAcquireRequest& request) {
    const std::string path_env = resolved_path_env(app);
    const LspServerResolution resolution = resolve_server(data_dir, request, settings, path_env);
    const std::string key = make_session_key(resolution, request);
    std::lock_guard guard(tables_->registry);
    if (auto shared = join_locked(key, 1)) return *shared;
    return spawn_server(app, request, resolution, key, path_env, 0, 1)->snapshot();
}

std::optional<LspServerInfo> LspManager::join_locked(const std::string& session_key, std::uint32_t holders) {
    auto id = tables_->sessions.get(session_key);
    if (!id) return std::nullopt;
    auto entry = tables_->servers.get(*id);
    if (!entry || (*entry)->shared->input_failed) return std::nullopt;
    (*entry)->ref_count += holders;
    return (*entry)->snapshot();
}

std::shared_ptr<LspServerEntry> LspManager::detach_locked(const std::string& server_id) {
    auto entry = tables_->servers.remove(server_id);
    if (!entry) throw LspError{LspErrorKind::not_found, server_id};
    const std::string& key = (*entry)->session_key;
    if (tables_->sessions.get(key) == server_id) tables_->sessions.remove(key);
    return std::move(*entry);
}

asio::awaitable<void> LspManager::finish_stop(std::shared_ptr<LspServerEntry> entry) {
    runtime::ChildProcess& child = *entry->child;
    std::optional<runtime::ExitStatus> status;
    bool wait_failed = false;
    try {
        auto waiting = runtime::with_timeout(child.wait(), exit_patience);
        auto waited = co_await std::move(waiting);
        status = waited;
    } catch (const std::exception&) {
        wait_failed = true;
    }
    if (!status && !wait_failed) {
        try {
            auto killing = child.kill();
            co_await std::move(killing);
        } catch (const std::exception&) {
        }
    }
    // The process is gone, so its output is at its end: the reader gets a moment to announce the
    // stop (unexpected false, the mapping is already removed) instead of racing its cancellation.
    try {
        auto joining = runtime::with_timeout(entry->reader_task.join(), reader_patience);
        co_await std::move(joining);
    } catch (const std::exception&) {
    }
    // Each cancelled task is awaited to its end, so no step of it runs once the entry is gone.
    for (runtime::TaskHandle* task : {&entry->reader_task, &entry->writer_task, &entry->stderr_task}) {
        if (task->is_finished()) continue;
        task->abort();
        try {
            auto ending = runtime::with_timeout(task->join(), reader_patience);
            co_await std::move(ending);
        } catch (const std::exception&) {
        }
    }
}

std::shared_ptr<LspServerEntry> LspManager::detach(const std::string& server_id) {
    std::lock_guard guard(tables_->registry);
    return detach_locked(server_id);
}

asio::awaitable<void> LspManager::stop(std::string server_id) {
    auto finishing = finish_stop(detach(server_id));
    co_await std::move(finishing);
}

asio::awaitable<void> LspManager::release(std::string server_id) {
    std::shared_ptr<LspServerEntry> entry;
    {
        // The count test and the removal happen under the lock that acquire takes, so a server
        // another caller has just acquired is never stopped here.
        std::lock_guard guard(tables_->registry);
        auto found = tables_->servers.get(server_id);
        if (!found) throw LspError{LspErrorKind::not_found, server_id};
        if ((*found)->ref_count.load() >= 2) {
            --(*found)->ref_count;
            co_return;
        }
        entry = detach_locked(server_id);
    }
    auto finishing = finish_stop(std::move(entry));
    co_await std::move(finishing);
}

asio::awaitable<LspServerInfo> LspManager::restart(ipc::App& app, std::filesystem::path data_dir, LspSettings settings,
                                                   std::string server_id) {
    std::shared_ptr<LspServerEntry> entry = detach(server_id);
    // Read once detached: from then on no acquire or release reaches the old server, so none of
    // theirs is lost between reading the count and the stop.
    const LspAcquireRequest request = entry->request;
    const std::uint32_t ref_count = std::max<std::uint32_t>(entry->ref_count.load(), 1);
    const std::uint32_t restart_count = entry->restart_count;
    auto finishing = finish_stop(std::move(entry));
    co_await std::move(finishing);
    co_return respawn(app, data_dir, settings, request, restart_count + 1, ref_count);
}

LspServerInfo LspManager::respawn(ipc::App& app, const std::filesystem::path& data_dir, const LspSettings& settings,
                                  const LspAcquireRequest& request, std::uint32_t restart_count,
                                  std::uint32_t ref_count) {
    const std::string path_env = resolved_path_env(app);
    const LspServerResolution resolution = resolve_server(data_dir, request, settings, path_env);
    const std::string key = make_session_key(resolution, request);
    std::lock_guard guard(tables_->registry);
    // An acquire while the old server was stopping found no server and started one: the restart's
    // holders join it, instead of a second server taking the session from it and leaving it
    // running with no way to reach it.
    if (auto started = join_locked(key, ref_count)) return *started;
    return spawn_server(app, request, resolution, key, path_env, restart_count, ref_count)->snapshot();
}

// Not a coroutine: the message goes into the server's pipe, or takes its place in its queue, during
// the call, so messages reach the server in the order the calls came in, whichever workers finish them.
std::optional<asio::awaitable<void>> LspManager::send_now(std::string server_id, std::string message) {
    std::optional<OutgoingQueue::Sender> sender;
    std::shared_ptr<ServerInput> input;
    {
        auto found = tables_->servers.get(server_id);
        if (!found) throw LspError{LspErrorKind::not_found, server_id};
        sender = (*found)->outgoing;
        input = (*found)->input;
    }
    // The wait for room holds no table access: a stop ends the writer, which fails this send.
    auto queued = input->send(std::move(message), *sender);
    if (!queued) return std::nullopt;
    return queued_or_failed(std::move(*queued));
}

asio::awaitable<void> LspManager::send(std::string server_id, std::string message) {
    auto waiting = send_now(std::move(server_id), std::move(message));
    if (!waiting) return already_sent();
    return std::move(*waiting);
}

std::vector<LspServerInfo> LspManager::list() const {
    std::vector<LspServerInfo> servers;
    tables_->servers.for_each([&](const std::string&, const std::shared_ptr<LspServerEntry>& entry) {
        servers.push_back(entry->snapshot());
    });
    return servers;
}

void LspManager::stop_all(const asio::any_io_executor& executor, std::chrono::milliseconds patience) {
    {
        std::lock_guard guard(tables_->registry);
        tables_->closed = true;
    }
    std::vector<std::string> ids;
    tables_->servers.for_each([&](const std::string& id, const auto&) { ids.push_back(id); });
    if (ids.empty()) return;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<std::future<void>> stopping;
    for (const auto& id : ids) stopping.push_back(asio::co_spawn(executor, stop(id), asio::use_future));
    for (auto& stopped : stopping) stopped.wait_until(deadline);
}

}  // namespace zarvo::lsp
