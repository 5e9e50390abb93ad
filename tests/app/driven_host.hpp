#pragma once
// The quit cases' view of a running application: the headless host or the browser test host,
// driven by calls as the page drives it and quit by the end of its input or a signal, with a named
// pipe on which the processes a case starts report themselves.

#include "support/reports.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::testing {

/// How long a quit case waits for any one sign from the other side.
inline constexpr std::chrono::seconds quit_patience{60};

/// An executable shell script at `path` with `body` after its "#!/bin/sh" line.
std::filesystem::path script(const std::filesystem::path& path, const std::string& body);

/// The scripted fake language server (which ignores SIGTERM) behind a script at `dir`/server that
/// first reports its pid to `reports` as "server".
std::filesystem::path reporting_fake_server(const std::filesystem::path& dir, const Reports& reports);

/// A file at `dir`/flood of enough framed notifications (about 10 MB) that a server copying it to
/// its output is still being read when the quit comes.
std::filesystem::path notification_flood(const std::filesystem::path& dir);

/// The kernel connection files (which hold their kernels' keys) in `runtime_dir`.
std::size_t connection_files(const std::filesystem::path& runtime_dir);

/// The processes whose command line names `text`, as /proc lists them now.
std::vector<int> processes_naming(const std::string& text);

/// A host under test, started with `environment` added, driven by calls and quit by the test.
class DrivenHost {
public:
    virtual ~DrivenHost() = default;
    /// The answer of one call ({"id":…,"ok"|"err":…}).
    virtual boost::json::object call(const std::string& cmd, boost::json::object args) = 0;
    /// Sends one call and goes on without its answer.
    virtual void post(const std::string& cmd, boost::json::object args) = 0;
    /// Whether a message (an answer, an event or a channel message) that `match` accepts came
    /// before the deadline; the messages before it are passed over.
    virtual bool wait_for(const std::function<bool(const boost::json::object&)>& match) = 0;
    /// Ends the host's input (0) or sends it the signal.
    virtual void quit(int signal_number) = 0;
    /// The exit status, -1 when it did not exit in time.
    virtual int wait_exit() = 0;
    /// Reads for a moment whatever the host has written, so that it never waits on us.
    virtual void drain() = 0;
    /// The host's process.
    virtual int pid() const = 0;

    /// Whether an event of that name came before the deadline.
    bool wait_event(const std::string& name);
};

/// Starts `host` ("--headless" or "--serve") with its home and temporary files under `dir` and
/// `environment` added to ours.
std::unique_ptr<DrivenHost> start_host(const std::string& host, const std::filesystem::path& dir,
                                       const std::vector<std::string>& environment);

}  // namespace zarvo::testing
