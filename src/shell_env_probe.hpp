#pragma once
// Reading the PATH of the user's login shell. A profile may print banners, escape sequences or
// take its time, and may leave children behind that hold the shell's output open; so the shell
// prints the PATH between two random marker lines, only the text between them counts, and the
// whole process group of the probe is ended once it settles or its deadline passes.

#include "shell_env.hpp"

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

/// How long the login shell may take to print its PATH and exit.
inline constexpr std::chrono::seconds path_probe_timeout{10};

/// The shell run when `SHELL` names none.
inline constexpr std::string_view default_login_shell = "/bin/bash";

/// What the login-shell probe settled on; `path` is set only when hydrated.
struct ShellProbeOutcome {
    ShellEnvStatus status = ShellEnvStatus::failed;
    std::optional<std::string> path;
};

/// The two lines the shell prints around its PATH; random, so no profile output can forge them.
struct PathMarkers {
    std::string begin;
    std::string end;
};

/// A fresh pair of markers from the kernel's random source.
PathMarkers random_path_markers();

/// The command text run by the shell after "-ilc": a line feed (so a banner left without one
/// cannot swallow the first marker), then the begin marker, the PATH and the end marker, each on
/// a line of its own.
std::string login_shell_command(const PathMarkers& markers);

/// Where the begin marker's line starts in `output`, or `npos` when it has not come.
std::size_t begin_marker_line(std::string_view output, const PathMarkers& markers);

/// The bytes between the begin marker line and the end marker line; none unless both are there.
std::optional<std::string_view> text_between_markers(std::string_view output, const PathMarkers& markers);

/// The shell's answer judged: an exit with status 0 and, between the markers, a trimmed
/// non-empty text holding a '/' hydrates with that text; anything else fails.
ShellProbeOutcome judge_login_shell_output(bool exited_with_zero, std::string_view output, const PathMarkers& markers);

/// The process group of a running probe. The probe's shell leads a session of its own, so ending
/// the group ends the shell and whatever its profile left in it. Owned by the state that owns the
/// probe, so that quitting can end a probe still running.
class ShellProbeGroup {
public:
    /// Records the group of a probe that has just started.
    void adopt(pid_t group);
    /// Kills the recorded group, if any, and forgets it; safe to call more than once.
    void end();
    /// Ends the group for good: quitting. A probe that starts afterwards is ended as it starts,
    /// so quitting never waits for a probe's deadline.
    void close();
    /// Whether `close` was called: nobody wants the probe's outcome any more.
    bool closed() const;
    /// The recorded group while a probe runs.
    std::optional<pid_t> current() const;

private:
    mutable std::mutex lock_;
    std::optional<pid_t> group_;
    bool closed_ = false;
};

/// Which shell to ask, with what environment (none: this process's), under which deadline.
struct LoginShellRequest {
    std::string shell;
    std::optional<std::vector<std::string>> environment;
    std::chrono::steady_clock::duration timeout = path_probe_timeout;
};

/// The shell named by `SHELL` when it is set and valid UTF-8 (even if empty), else the default,
/// with this process's environment.
LoginShellRequest login_shell_request();

/// Runs the shell with "-ilc" and `login_shell_command`, reads its output until the end marker
/// (not to the end of the output, which a child left by a profile may hold open) and waits for the
/// shell to exit, all within `request.timeout`; then ends the probe's process group, so nothing
/// it started outlives the probe. The group is recorded in `group` while the probe runs.
ShellProbeOutcome probe_login_shell(const LoginShellRequest& request, ShellProbeGroup& group);

}  // namespace zarvo
