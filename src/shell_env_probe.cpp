#include "resolved_env.hpp"
#include "runtime/child_process_status.hpp"
#include "runtime/process_spawn.hpp"
#include "runtime/thread.hpp"
#include "shell_env.hpp"
#include "shell_probe_stop.hpp"
#include "wire/utf8.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace zarvo {
namespace {

// The one message of the waiter thread; the PATH thread may stop listening at its deadline,
// after which the message is dropped.
struct ProbeMailbox {
    std::mutex lock;
    std::condition_variable arrived;
    bool settled = false;  ///< a message came, or the waiter ended without one
    bool stopped = false;  ///< the application quits: nobody wants the outcome any more
    std::optional<ShellProbeOutcome> outcome;
};

ShellProbeOutcome collect_login_shell_output(runtime::SpawnedProcess& shell, ShellProbeStop& stop) {
    std::string output;
    char chunk[4096];
    while (true) {
        ssize_t n = ::read(shell.stdout_pipe.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {ShellEnvStatus::failed, std::nullopt};
        if (n == 0) break;
        output.append(chunk, static_cast<std::size_t>(n));
    }
    siginfo_t info{};
    // Seen ended first and reaped only after the stop has let go of the group's id.
    const auto wait_for_shell = [&](int options) {
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(shell.pidfd.get()), &info, options) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    };
    const bool seen_ended = wait_for_shell(WEXITED | WNOWAIT);
    stop.ended();
    if (!seen_ended || !wait_for_shell(WEXITED)) return {ShellEnvStatus::failed, std::nullopt};
    return judge_login_shell_output(runtime::exit_status_from(info).success(), output);
}

}  // namespace

ShellProbeOutcome judge_login_shell_output(bool exited_with_zero, std::string_view output) {
    if (!exited_with_zero) return {ShellEnvStatus::failed, std::nullopt};
    std::string decoded = wire::utf8_lossy(output);
    std::string_view trimmed = trim_unicode_space(decoded);
    if (trimmed.empty() || trimmed.find('/') == std::string_view::npos) return {ShellEnvStatus::failed, std::nullopt};
    return {ShellEnvStatus::hydrated, std::string(trimmed)};
}

ShellProbeOutcome probe_login_shell(std::chrono::steady_clock::duration timeout, std::shared_ptr<ShellProbeStop> stop) {
    if (std::getenv("ZARVO_SIMULATE_SHELL_ENV_TIMEOUT")) return {ShellEnvStatus::timed_out, std::nullopt};
    if (!stop) stop = std::make_shared<ShellProbeStop>();

    const char* shell_var = std::getenv("SHELL");
    std::string shell = shell_var && wire::is_valid_utf8(shell_var) ? shell_var : "/bin/bash";
    runtime::SpawnOptions options;
    options.program = shell;
    options.args = {"-ilc", "printf '%s' \"$PATH\""};
    options.stdin_mode = runtime::Stdio::null;
    options.stdout_mode = runtime::Stdio::piped;
    options.stderr_mode = runtime::Stdio::null;
    // What the shell's start-up files start stays in its group, which quitting ends as a whole.
    options.new_process_group = true;

    auto mailbox = std::make_shared<ProbeMailbox>();
    stop->on_stop([mailbox] {
        std::lock_guard guard(mailbox->lock);
        mailbox->stopped = true;
        mailbox->arrived.notify_all();
    });
    try {
        auto spawned = std::make_shared<runtime::SpawnedProcess>(runtime::spawn_process(options));
        stop->attach(spawned->pid);
        // The waiter owns the shell: after a timeout it still reaps it whenever it ends.
        runtime::spawn_detached_thread("", 2 * 1024 * 1024, [spawned, mailbox, stop] {
            ShellProbeOutcome outcome = collect_login_shell_output(*spawned, *stop);
            std::lock_guard guard(mailbox->lock);
            mailbox->outcome = std::move(outcome);
            mailbox->settled = true;
            mailbox->arrived.notify_all();
        });
    } catch (const std::exception&) {
        return {ShellEnvStatus::failed, std::nullopt};
    }

    std::unique_lock guard(mailbox->lock);
    if (!mailbox->arrived.wait_for(guard, timeout, [&] { return mailbox->settled || mailbox->stopped; })) {
        return {ShellEnvStatus::timed_out, std::nullopt};
    }
    return mailbox->outcome.value_or(ShellProbeOutcome{ShellEnvStatus::failed, std::nullopt});
}

void resolve_login_shell_path(ipc::App& app, std::shared_ptr<ShellProbeStop> stop) {
    ShellProbeOutcome outcome = probe_login_shell(std::chrono::seconds(10), stop);
    // Quitting: the application's states may be on their way out.
    if (stop->stopped()) return;
    auto resolved = app.states().find<ResolvedEnv>();
    if (!resolved) return;
    std::string path = outcome.path ? *outcome.path : *resolved->path();
    resolved->update(std::move(path), outcome.status);
    ipc::emit_event(app, PathResolved{outcome.status});
}

}  // namespace zarvo
