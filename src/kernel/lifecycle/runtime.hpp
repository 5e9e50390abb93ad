#pragma once
// The running kernel a session actor owns: its process, its client and listeners, the routes of its
// executions; the connect step that builds it and the request operations that run beside the actor.

#include "kernel/client/kernel_client.hpp"
#include "kernel/launch/connection_info.hpp"
#include "kernel/lifecycle/event_sink.hpp"
#include "kernel/lifecycle/kernel_request.hpp"
#include "kernel/lifecycle/kernel_stderr.hpp"
#include "kernel/lifecycle/listeners.hpp"
#include "kernel/lifecycle/routing.hpp"
#include "runtime/child_process.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarvo::kernel {

/// The kernel process. Every operation on it runs on its strand, so an interrupt by signal, a kill
/// and the reaping never overlap.
struct KernelProcess {
    explicit KernelProcess(boost::asio::any_io_executor executor) : strand(boost::asio::make_strand(executor)) {}
    boost::asio::strand<boost::asio::any_io_executor> strand;
    std::optional<runtime::ChildProcess> child;
    std::unique_ptr<KernelStderr> stderr_output;
};

/// Sends the signal to the kernel's process group unless the process has been reaped.
boost::asio::awaitable<void> signal_kernel(std::shared_ptr<KernelProcess> process, int signal_number);
/// SIGKILL to the group, then waits for the exit; failures are ignored.
boost::asio::awaitable<void> kill_kernel(std::shared_ptr<KernelProcess> process);

/// The session's texts, the same across restarts.
struct SessionTexts {
    std::string session_id;
    std::string kernel_name;
    std::string display_name;
    std::string language;
    std::string notebook_path;
    std::string working_dir;
    std::string connection_file;
};

struct KernelRuntime {
    SessionTexts texts;
    std::shared_ptr<SessionListeners> listeners;
    std::shared_ptr<KernelClient> client;
    std::shared_ptr<KernelProcess> child;
    std::shared_ptr<CellRoutes> cell_routes;
    bool interrupt_by_message = false;
    std::shared_ptr<SharedExecutionState> execution_state;
    /// Which connect of the session built this runtime; connection-loss notices carry it.
    std::uint64_t generation = 0;

    /// The session as the frontend lists it; never waits.
    KernelInfo snapshot_info() const;
};

/// What the connect step needs besides the process and the connection file's record.
struct ConnectParams {
    SessionTexts texts;
    bool interrupt_by_message = false;
    std::shared_ptr<KernelEventSink> events;
    std::uint64_t generation = 0;
    std::function<void()> notify_connection_lost;
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::milliseconds ready_timeout{30000};
    /// True once the start is given up (the application quits and has killed the kernel): the
    /// readiness wait then ends at once instead of probing on to its deadline.
    std::function<bool()> abandoned;
};

/// Opens the channels, starts the listeners and waits for the kernel to answer a kernel_info
/// probe. Throws KernelFailure ConnectionFailed "Connect ZMQ: ..." or "Kernel not ready: ...", or
/// "the application is quitting" once the start is abandoned.
boost::asio::awaitable<KernelRuntime> connect_kernel_runtime(std::shared_ptr<KernelProcess> process,
                                                             ConnectionInfo info, ConnectParams params);

/// The request operations; each answers its slot exactly once. Each queues its message when called,
/// before the returned operation is started, so requests reach the kernel in the order of the calls.
/// Those answered once their message is sent answer from the connection's I/O thread, with no task
/// of their own.
void run_execute(KernelClient& client, CellRoutes& routes, ExecuteRequest request);
boost::asio::awaitable<void> run_complete(std::shared_ptr<KernelClient> client, CompleteRequest request);
boost::asio::awaitable<void> run_inspect(std::shared_ptr<KernelClient> client, InspectRequest request);
void run_comm_msg(KernelClient& client, CommMsgRequest request);
boost::asio::awaitable<void> run_interrupt(std::shared_ptr<KernelClient> client, std::shared_ptr<KernelProcess> child,
                                           bool interrupt_by_message, InterruptRequest request);

/// shutdown_request on control, listeners stopped, process killed and reaped, connection file
/// removed; every failure is ignored.
boost::asio::awaitable<void> shutdown_runtime(KernelRuntime runtime);

}  // namespace zarvo::kernel
