/*
 * Defines the IPC commands for language servers and for the tools the app installs for them. Each
 * builder pairs a command name and its arguments with a handler, and lsp_commands gathers the
 * results. Handlers fetch shared objects from the call by name and leave the work to the LSP
 * manager or the languages library. Plain handlers answer on return; task handlers return an
 * awaitable and answer when it finishes. Since the declared error is LspError, a LanguageError
 * from installing or uninstalling is converted first.
 */
#include "lsp/commands.hpp"

#include "languages/language_manager.hpp"
#include "languages/provision/install.hpp"
#include "languages/provision/pip_venv.hpp"
#include "languages/registry.hpp"
#include "lsp/manager.hpp"
#include "lsp/resolution.hpp"
#include "lsp/settings.hpp"
#include "resolved_env.hpp"

namespace zarvo::lsp {

namespace asio = boost::asio;
using ipc::arg;
using ipc::os_arg;
using ipc::CallContext;
using ipc::Nothing;

namespace {

// The io case breaks to the final return, so a kind outside the listed ones is also reported as
// io. The message is passed on unchanged.
LspError to_lsp_error(const languages::LanguageError& e) {
    switch (e.kind) {
    case languages::LanguageErrorKind::not_found: return {LspErrorKind::not_found, e.message};
    case languages::LanguageErrorKind::unavailable: return {LspErrorKind::unavailable, e.message};
    case languages::LanguageErrorKind::io: break;
    }
    return {LspErrorKind::io, e.message};
}

// Gives a step without a result the Nothing a command must answer with. The step is taken by value
// so that this coroutine's frame owns it while it runs, and an exception from it passes through to
// the caller.
asio::awaitable<Nothing> answered(asio::awaitable<void> step) {
    co_await std::move(step);
    co_return Nothing{};
}

std::filesystem::path data_dir(CallContext& call) { return call.state<languages::LanguageManager>("languages")->dir; }

// Nothing is cached here: each command that needs the settings loads them again from the config
// directory.
LspSettings settings_of(CallContext& call) { return load_lsp_settings(call.app().paths().config_dir); }

// Shared by both install commands. The body first runs when the awaitable is awaited, so `call`
// must still be alive then; it is not touched after the first co_await. The id is held by value
// and needs no such care.
asio::awaitable<Nothing> install(CallContext& call, std::string id) {
    const auto manager = call.state<languages::LanguageManager>("languages");
    std::string path_env = *call.state<ResolvedEnv>("resolved")->path();
    // The converted error is stored here and thrown after the catch block has ended. Exceptions
    // other than LanguageError pass through unconverted.
    std::optional<LspError> failure;
    try {
        auto installing =
            languages::install_extension(manager->dir, std::move(path_env), std::move(id), manager->installs);
        co_await std::move(installing);
    } catch (const languages::LanguageError& e) {
        failure = to_lsp_error(e);
    }
    if (failure) throw *failure;
    co_return Nothing{};
}

ipc::Command get_lsp_settings() {
    return ipc::main_command<LspSettings, LspError>("get_lsp_settings", "",
                                                    [](CallContext& call) { return settings_of(call); });
}

ipc::Command save_lsp_settings_command() {
    return ipc::main_command<Nothing, LspError>(
        "save_lsp_settings", "",
        [](CallContext& call, LspSettings settings) {
            save_lsp_settings(call.app().paths().config_dir, settings);
            return Nothing{};
        },
        os_arg<LspSettings>("settings"));
}

ipc::Command resolve_lsp_server() {
    return ipc::main_command<LspServerResolution, LspError>(
        "resolve_lsp_server", "",
        [](CallContext& call, LspAcquireRequest request) {
            call.state<LspManager>("manager");
            auto dir = data_dir(call);
            std::string path_env = *call.state<ResolvedEnv>("resolved")->path();
            return resolve_server(dir, request, settings_of(call), path_env);
        },
        os_arg<LspAcquireRequest>("request"));
}

ipc::Command acquire_lsp_server() {
    return ipc::task_command<LspServerInfo, LspError>(
        "acquire_lsp_server", "",
        [](CallContext& call, LspAcquireRequest request) -> asio::awaitable<LspServerInfo> {
            auto manager = call.state<LspManager>("manager");
            auto dir = data_dir(call);
            co_return manager->acquire(call.app(), dir, settings_of(call), request);
        },
        os_arg<LspAcquireRequest>("request"));
}

// A coroutine refers to its closure without copying it, so a capture added to this lambda could
// dangle after a suspension. Arguments taken by value live in the frame across the wait; `call` is
// a reference and is last used before it.
ipc::Command release_lsp_server() {
    return ipc::task_command<Nothing, LspError>(
        "release_lsp_server", "",
        [](CallContext& call, std::string server_id) -> asio::awaitable<Nothing> {
            auto manager = call.state<LspManager>("manager");
            auto releasing = manager->release(std::move(server_id));
            co_await std::move(releasing);
            co_return Nothing{};
        },
        arg<std::string>("server_id"));
}

// Directory and settings are read before the wait and moved into restart, so the manager is handed
// the settings as they are now, not as they were when the server was acquired.
ipc::Command restart_lsp_server() {
    return ipc::task_command<LspServerInfo, LspError>(
        "restart_lsp_server", "",
        [](CallContext& call, std::string server_id) -> asio::awaitable<LspServerInfo> {
            auto manager = call.state<LspManager>("manager");
            auto dir = data_dir(call);
            LspSettings settings = settings_of(call);
            auto restarting = manager->restart(call.app(), std::move(dir), std::move(settings), std::move(server_id));
            LspServerInfo info = co_await std::move(restarting);
            co_return info;
        },
        arg<std::string>("server_id"));
}

// Runs a command line given by the caller, by way of the same acquire as acquire_lsp_server. The
// command travels as the request's override, and default-constructed settings are passed, so the
// saved ones play no part here.
ipc::Command start_lsp_server() {
    return ipc::task_command<LspServerInfo, LspError>(
        "start_lsp_server", "",
        [](CallContext& call, std::string command, std::vector<std::string> args, std::optional<std::string> root_uri,
           std::string language) -> asio::awaitable<LspServerInfo> {
            auto manager = call.state<LspManager>("manager");
            auto dir = data_dir(call);
            LspAcquireRequest request;
            request.language = std::move(language);
            request.root_uri = root_uri.value_or("");
            request.command_override = LspCommandOverride{std::move(command), std::move(args)};
            co_return manager->acquire(call.app(), dir, LspSettings{}, request);
        },
        os_arg<std::string>("command"), os_arg<std::vector<std::string>>("args"),
        os_arg<std::optional<std::string>>("root_uri"), arg<std::string>("language"));
}

ipc::Command stop_lsp_server() {
    return ipc::task_command<Nothing, LspError>(
        "stop_lsp_server", "",
        [](CallContext& call, std::string server_id) -> asio::awaitable<Nothing> {
            auto manager = call.state<LspManager>("manager");
            auto stopping = manager->stop(std::move(server_id));
            co_await std::move(stopping);
            co_return Nothing{};
        },
        arg<std::string>("server_id"));
}

ipc::Command send_lsp_message() {
    return ipc::task_command<Nothing, LspError>(
        "send_lsp_message", "",
        // A plain function, so the message is written or queued on the receiving thread in arrival
        // order, and answered there at once when the server's pipe took it.
        [](CallContext& call, std::string server_id, std::string message) -> ipc::ReadyOrTask<Nothing> {
            // Were this lambda a coroutine, its body would not run until awaited, and the order of
            // messages would rest on scheduling.
            auto manager = call.state<LspManager>("manager");
            auto waiting = manager->send_now(std::move(server_id), std::move(message));
            // An empty optional means nothing is left to wait for. Otherwise the remaining work is
            // wrapped by answered, and the reply comes when it finishes.
            if (!waiting) return Nothing{};
            return answered(std::move(*waiting));
        },
        arg<std::string>("server_id"), arg<std::string>("message"));
}

ipc::Command list_lsp_servers() {
    return ipc::main_command<std::vector<LspServerInfo>, LspError>(
        "list_lsp_servers", "", [](CallContext& call) { return call.state<LspManager>("manager")->list(); });
}

ipc::Command managed_server_status() {
    return ipc::main_command<std::vector<ManagedServerStatus>, LspError>(
        "managed_server_status",
        " Install state of every app-managed GitHub-binary language server (ty, ruff, texlab).", [](CallContext& call) {
            const languages::LanguageContext context{data_dir(call), ""};
            std::vector<ManagedServerStatus> statuses;
            for (const auto& extension : languages::builtin_extensions()) {
                // Tools provisioned in another way are left out of this list; basedpyright has its
                // own status command.
                if (extension->provision_kind() != languages::ProvisionKind::release_binary) continue;
                statuses.push_back({extension->id(), extension->language(), extension->version().value_or(""),
                                    extension->managed_binary(context).has_value()});
            }
            return statuses;
        });
}

// The lambda is no coroutine: it returns the awaitable made by install, which already owns the id,
// so no second frame is needed.
ipc::Command install_managed_server() {
    return ipc::task_command<Nothing, LspError>(
        "install_managed_server",
        " Download, verify, and install an app-managed language tool by id.\n"
        " Idempotent — a no-op if the pinned version is already installed.",
        [](CallContext& call, std::string id) -> asio::awaitable<Nothing> { return install(call, std::move(id)); },
        arg<std::string>("id"));
}

ipc::Command uninstall_managed_server() {
    return ipc::main_command<Nothing, LspError>(
        "uninstall_managed_server",
        " Remove an installed app-managed language tool by id.\n"
        " Idempotent — a no-op if nothing is installed for that id.",
        [](CallContext& call, std::string id) {
            try {
                languages::uninstall_extension(data_dir(call), id);
            } catch (const languages::LanguageError& e) {
                throw to_lsp_error(e);
            }
            return Nothing{};
        },
        arg<std::string>("id"));
}

ipc::Command basedpyright_status() {
    return ipc::main_command<ZarvoEnvStatus, LspError>(
        "basedpyright_status",
        " State of the zarvo-managed Python env: whether the venv exists and whether\n"
        " basedpyright is installed into it.",
        [](CallContext& call) {
            const languages::LanguageContext context{data_dir(call), ""};
            ZarvoEnvStatus status;
            status.env_exists = languages::python_venv_made(context.data_dir);
            auto extension = languages::find_extension("basedpyright");
            // The two flags are found separately, since the venv may exist without basedpyright in
            // it. If no extension is found, the && gives false without dereferencing it.
            status.basedpyright_installed = extension && extension->managed_binary(context).has_value();
            return status;
        });
}

// The id must match the one basedpyright_status looks up, or the status would not reflect this
// install.
ipc::Command install_basedpyright() {
    return ipc::task_command<Nothing, LspError>(
        "install_basedpyright",
        " Provision the zarvo Python venv (created from the user's Python if missing)\n"
        " and install basedpyright into it. Idempotent.",
        [](CallContext& call) -> asio::awaitable<Nothing> { return install(call, "basedpyright"); });
}

}  // namespace

// The builders above are local to this file, so a command is reachable only once it is pushed
// here. The header states the count and promises the order, so a change to this list affects both.
std::vector<ipc::Command> lsp_commands() {
    std::vector<ipc::Command> commands;
    commands.push_back(get_lsp_settings());
    commands.push_back(save_lsp_settings_command());
    commands.push_back(resolve_lsp_server());
    commands.push_back(acquire_lsp_server());
    commands.push_back(release_lsp_server());
    commands.push_back(restart_lsp_server());
    commands.push_back(start_lsp_server());
    commands.push_back(stop_lsp_server());
    commands.push_back(send_lsp_message());
    commands.push_back(list_lsp_servers());
    commands.push_back(managed_server_status());
    commands.push_back(install_managed_server());
    commands.push_back(uninstall_managed_server());
    commands.push_back(basedpyright_status());
    commands.push_back(install_basedpyright());
    return commands;
}

}  // namespace zarvo::lsp
