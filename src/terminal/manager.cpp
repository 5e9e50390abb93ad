#include "terminal/manager.hpp"

#include "terminal/event_gate.hpp"
#include "terminal/pty_reader.hpp"
#include "terminal/session.hpp"
#include "terminal/shell_launch.hpp"
#include "wire/uuid.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace zarvo::terminal {

namespace {

// bash can note a hang-up that arrives while it goes back to its prompt and not act on it until
// something else wakes it, so a shell still running this long after a hang-up gets a second one.
constexpr std::chrono::milliseconds second_hang_up_after{300};

// Quitting hangs up every shell, hangs up again those still running, then kills the rest.
constexpr std::pair<int, std::chrono::milliseconds> quit_steps[] = {
    {SIGHUP, second_hang_up_after},
    {SIGHUP, std::chrono::milliseconds(1500)},
    {SIGKILL, std::chrono::milliseconds(1000)},
};

// A closed terminal's shell would otherwise run on, unseen, until the program quits. Nothing
// stronger follows: a shell that ignores hang-ups keeps running.
void hang_up(std::shared_ptr<ShellProcess> child, std::shared_ptr<ReaderFinished> finished) noexcept {
    child->signal(SIGHUP);
    try {
        std::thread([child = std::move(child), finished = std::move(finished)] {
            if (!finished->wait_until(std::chrono::steady_clock::now() + second_hang_up_after)) child->signal(SIGHUP);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread for it the first hang-up stands alone; quitting still ends the shell.
    }
}

TerminalError spawn_failed(const std::exception& error) { return {TerminalErrorKind::spawn_failed, error.what()}; }

std::shared_ptr<TerminalSession> lookup(const SessionTable& sessions, const std::string& session_id) {
    auto session = sessions.get(session_id);
    if (!session) throw TerminalError{TerminalErrorKind::not_found, session_id};
    return std::move(*session);
}

}  // namespace

TerminalManager::TerminalManager(TerminalEventSink sink)
    : events_(std::make_shared<EventGate>(std::move(sink))), sessions_(std::make_shared<SessionTable>()) {}

TerminalManager::~TerminalManager() { shutdown_all(); }

TerminalInfo TerminalManager::spawn(const std::optional<std::string>& shell, const std::optional<std::string>& cwd,
                                    std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard running_lock(running_mutex_);
    if (shut_down_) throw TerminalError{TerminalErrorKind::spawn_failed, "terminals are shut down"};
    std::erase_if(running_, [](const RunningShell& r) {
        return r.finished->wait_until(std::chrono::steady_clock::time_point::min());
    });

    auto session = std::make_shared<TerminalSession>();
    try {
        session->info.shell = choose_shell(shell);
        session->info.cwd = cwd.value_or("");
        const ShellCommand command = shell_command(session->info.shell, cwd);
        PtyPair pty = open_pty_pair(rows, cols);
        session->master = pty.master;
        session->writer = std::make_shared<PtyWriter>(pty.master);
        session->child = spawn_on_pty(command, pty.subordinate_path);
        session->info.session_id = wire::random_uuid();
    } catch (const std::exception& error) {
        if (session->child) {
            session->child->signal(SIGKILL);
            session->child->wait_exit_code();
        }
        throw spawn_failed(error);
    }
    session->finished = std::make_shared<ReaderFinished>();

    // Listed before the reader starts, so no "output" event can precede the entry.
    sessions_->insert(session->info.session_id, session);
    ReaderContext context{session->info.session_id, events_,   session->master,  session->writer,
                          session->child,           sessions_, session->finished};
    try {
        std::thread(pty_reader_loop, std::move(context)).detach();
    } catch (const std::system_error& error) {
        sessions_->remove(session->info.session_id);
        session->child->signal(SIGKILL);
        session->child->wait_exit_code();
        throw spawn_failed(error);
    }
    running_.push_back({session->child, session->finished});
    return session->info;
}

void TerminalManager::write(const std::string& session_id, std::string_view data) {
    lookup(*sessions_, session_id)->writer->write(data);
}

void TerminalManager::resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows) {
    const auto session = lookup(*sessions_, session_id);
    try {
        session->master->resize(rows, cols);
    } catch (const std::system_error& error) {
        throw TerminalError{TerminalErrorKind::io, error.what()};
    }
}

void TerminalManager::kill(const std::string& session_id) noexcept {
    const auto session = sessions_->remove(session_id);
    if (!session) return;
    (*session)->writer->close("the terminal was closed");
    hang_up((*session)->child, (*session)->finished);
}

std::vector<TerminalInfo> TerminalManager::list() const {
    std::vector<TerminalInfo> infos;
    sessions_->for_each(
        [&](const std::string&, const std::shared_ptr<TerminalSession>& s) { infos.push_back(s->info); });
    return infos;
}

void TerminalManager::shutdown_all() noexcept {
    std::vector<RunningShell> running;
    {
        std::lock_guard lock(running_mutex_);
        shut_down_ = true;
        running.swap(running_);
    }
    for (const auto& listed : sessions_->values()) {
        if (const auto session = sessions_->remove(listed->info.session_id)) {
            (*session)->writer->close("the terminal was closed");
        }
    }
    for (const auto& [signal_number, grace] : quit_steps) {
        if (running.empty()) break;
        for (const auto& shell : running) shell.child->signal(signal_number);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        std::erase_if(running, [&](const RunningShell& shell) { return shell.finished->wait_until(deadline); });
    }
    events_->close();
}

}  // namespace zarvo::terminal
