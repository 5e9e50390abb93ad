/*
 * Binds the terminal command names to methods of the TerminalManager that each call looks up in
 * its own state. Every entry pairs a result and error type with a lambda, followed by one
 * descriptor per lambda parameter after the call context, in the same order. The lambdas keep no
 * state and catch nothing, so a TerminalError thrown by the manager leaves them unchanged.
 */
#include "terminal/commands.hpp"

#include "terminal/manager.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::terminal {

namespace {

using ipc::arg;
using ipc::os_arg;
using ipc::CallContext;
using ipc::Nothing;

std::shared_ptr<TerminalManager> manager_of(CallContext& call) { return call.state<TerminalManager>("manager"); }

}  // namespace

void add_terminal_commands(ipc::CommandSet& commands) {
    // The size travels as cols, then rows, up to the manager; open_pty_pair takes rows first.
    commands.add(ipc::main_command<TerminalInfo, TerminalError>(
        "spawn_terminal", "",
        [](CallContext& call, std::optional<std::string> shell, std::optional<std::string> cwd, std::uint16_t cols,
           std::uint16_t rows) { return manager_of(call)->spawn(shell, cwd, cols, rows); },
        os_arg<std::optional<std::string>>("shell"), os_arg<std::optional<std::string>>("cwd"),
        arg<std::uint16_t>("cols"), arg<std::uint16_t>("rows")));

    commands.add(ipc::main_command<Nothing, TerminalError>(
        "write_terminal", "",
        [](CallContext& call, std::string session_id, std::string data) {
            manager_of(call)->write(session_id, data);
            return Nothing{};
        },
        arg<std::string>("session_id"), arg<std::string>("data")));

    commands.add(ipc::main_command<Nothing, TerminalError>(
        "resize_terminal", "",
        [](CallContext& call, std::string session_id, std::uint16_t cols, std::uint16_t rows) {
            manager_of(call)->resize(session_id, cols, rows);
            return Nothing{};
        },
        arg<std::string>("session_id"), arg<std::uint16_t>("cols"), arg<std::uint16_t>("rows")));

    // Unlike write and resize, an unknown or already killed id succeeds here, because the
    // manager's kill returns quietly when it finds no session.
    commands.add(ipc::main_command<Nothing, TerminalError>(
        "kill_terminal", "",
        [](CallContext& call, std::string session_id) {
            manager_of(call)->kill(session_id);
            return Nothing{};
        },
        arg<std::string>("session_id")));

    commands.add(ipc::main_command<std::vector<TerminalInfo>, TerminalError>(
        "list_terminals", "", [](CallContext& call) { return manager_of(call)->list(); }));
}

}  // namespace zarvo::terminal
