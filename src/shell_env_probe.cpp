#include "shell_env_probe.hpp"

#include "runtime/child_process_reaper.hpp"
#include "runtime/child_process_status.hpp"
#include "runtime/process_spawn.hpp"
#include "wire/utf8.hpp"
#include "wire/uuid.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace zarvo {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `due`, rounded up so a wait never ends just before it.
int millis_until(Clock::time_point due) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Waits until `fd` is readable (or hung up); false when `due` passed first or the wait failed.
bool wait_readable(int fd, Clock::time_point due) {
    while (true) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, millis_until(due));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

enum class Reading { marked, ended, failed, late };

// Until the begin marker's line has come, all but the line that may still become it is a
// profile's own output, which never counts: dropped, so that a profile printing without end costs
// neither memory nor a search through all it printed on every read.
void drop_profile_output(std::string& output, const PathMarkers& markers) {
    if (begin_marker_line(output, markers) != std::string::npos) return;
    const std::size_t cut = output.rfind('\n');
    const std::size_t line = cut == std::string::npos ? output.size() : output.size() - cut - 1;
    if (line > markers.begin.size()) {
        // Longer than the marker line yet not it: the rest of this line cannot hold the marker. A
        // carriage return stands for it, as no marker starts with one and it starts no line.
        output.assign(1, '\r');
    } else if (cut != std::string::npos) {
        // The line feed stays, to show that the bytes after it begin a line.
        output.erase(0, cut);
    }
}

// Reads the shell's output until the end marker line has come after the begin marker, the output
// ends, or the shell has exited and all it wrote is read: a child that a profile leaves holding
// the pipe open holds the probe neither after the marker nor after the shell is gone.
Reading read_until_end_marker(int out, int pidfd, const PathMarkers& markers, Clock::time_point due,
                              std::string& output) {
    char chunk[4096];
    bool exited = false;
    while (!text_between_markers(output, markers)) {
        // Output that never stops keeps the poll from waiting, so the deadline is checked here too.
        if (Clock::now() >= due) return Reading::late;
        pollfd entries[2] = {{out, POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int ready = ::poll(entries, exited ? 1 : 2, exited ? 0 : millis_until(due));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Reading::failed;
        if (ready == 0) return exited ? Reading::ended : Reading::late;
        if (entries[0].revents != 0) {
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Reading::failed;
            if (n == 0) return Reading::ended;
            output.append(chunk, static_cast<std::size_t>(n));
            drop_profile_output(output, markers);
        } else if (entries[1].revents != 0) {
            exited = true;
        }
    }
    return Reading::marked;
}

// Reaps the shell, which has exited; none when the wait fails.
std::optional<runtime::ExitStatus> reap(int pidfd) {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return runtime::exit_status_from(info);
}

}  // namespace

PathMarkers random_path_markers() {
    return {"zarvo-path-begin-" + wire::random_uuid(), "zarvo-path-end-" + wire::random_uuid()};
}

std::string login_shell_command(const PathMarkers& markers) {
    // The markers are letters, digits and '-' only, so single quotes hold them as they are.
    return "printf '\\n%s\\n%s\\n%s\\n' '" + markers.begin + "' \"$PATH\" '" + markers.end + "'";
}

std::size_t begin_marker_line(std::string_view output, const PathMarkers& markers) {
    const std::string open = markers.begin + '\n';
    std::size_t begin = output.find(open);
    // The begin marker counts only as a whole line.
    while (begin != std::string_view::npos && begin > 0 && output[begin - 1] != '\n') {
        begin = output.find(open, begin + 1);
    }
    return begin;
}

std::optional<std::string_view> text_between_markers(std::string_view output, const PathMarkers& markers) {
    const std::string open = markers.begin + '\n';
    const std::string close = '\n' + markers.end + '\n';
    const std::size_t begin = begin_marker_line(output, markers);
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t start = begin + open.size();
    // An empty PATH leaves the line feed that ends the begin marker as the end marker's first byte.
    const std::size_t end = output.find(close, start - 1);
    if (end == std::string_view::npos) return std::nullopt;
    if (end < start) return std::string_view();
    return output.substr(start, end - start);
}

ShellProbeOutcome judge_login_shell_output(bool exited_with_zero, std::string_view output, const PathMarkers& markers) {
    if (!exited_with_zero) return {ShellEnvStatus::failed, std::nullopt};
    const auto between = text_between_markers(output, markers);
    if (!between) return {ShellEnvStatus::failed, std::nullopt};
    const std::string decoded = wire::utf8_lossy(*between);
    const std::string_view trimmed = trim_unicode_space(decoded);
    if (trimmed.empty() || trimmed.find('/') == std::string_view::npos) return {ShellEnvStatus::failed, std::nullopt};
    return {ShellEnvStatus::hydrated, std::string(trimmed)};
}

void ShellProbeGroup::adopt(pid_t group) {
    std::lock_guard guard(lock_);
    // The shell is not reaped yet, so its number still names this group alone.
    if (closed_) {
        ::kill(-group, SIGKILL);
        return;
    }
    group_ = group;
}

void ShellProbeGroup::end() {
    std::lock_guard guard(lock_);
    // Forgotten at once: once the group is empty its number may name another group later.
    if (group_) ::kill(-*group_, SIGKILL);
    group_.reset();
}

void ShellProbeGroup::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    if (group_) ::kill(-*group_, SIGKILL);
    group_.reset();
}

bool ShellProbeGroup::closed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

std::optional<pid_t> ShellProbeGroup::current() const {
    std::lock_guard guard(lock_);
    return group_;
}

LoginShellRequest login_shell_request() {
    LoginShellRequest request;
    const char* shell = std::getenv("SHELL");
    request.shell = shell && wire::is_valid_utf8(shell) ? shell : std::string(default_login_shell);
    return request;
}

ShellProbeOutcome probe_login_shell(const LoginShellRequest& request, ShellProbeGroup& group) {
    const auto due = Clock::now() + request.timeout;
    PathMarkers markers;
    runtime::SpawnOptions options;
    options.program = request.shell;
    options.environment = request.environment;
    options.stdin_mode = runtime::Stdio::null;
    options.stdout_mode = runtime::Stdio::piped;
    options.stderr_mode = runtime::Stdio::null;
    // A session of its own: no controlling terminal for an interactive shell to take over, and
    // one group that holds everything the profile starts.
    options.new_session = true;

    runtime::SpawnedProcess shell;
    try {
        markers = random_path_markers();
        options.args = {"-ilc", login_shell_command(markers)};
        shell = runtime::spawn_process(options);
    } catch (const std::exception&) {
        return {ShellEnvStatus::failed, std::nullopt};
    }
    group.adopt(shell.pid);

    std::string output;
    const Reading reading = read_until_end_marker(shell.stdout_pipe.get(), shell.pidfd.get(), markers, due, output);
    const bool exited = reading != Reading::late && wait_readable(shell.pidfd.get(), due);

    // Ended while the shell, if it has exited, is still unreaped: its number then still names
    // this group and no other.
    group.end();
    std::optional<runtime::ExitStatus> status;
    if (exited) {
        status = reap(shell.pidfd.get());
    } else {
        runtime::reap_in_background(std::move(shell.pidfd));
    }

    if (!exited) return {ShellEnvStatus::timed_out, std::nullopt};
    if (reading == Reading::failed || !status) return {ShellEnvStatus::failed, std::nullopt};
    return judge_login_shell_output(status->success(), output, markers);
}

}  // namespace zarvo
