#pragma once
// One kernel session's actor: it alone holds the session's lifecycle state and running kernel, takes
// the session's requests one at a time in arrival order, performs start, stop and restart itself and
// hands kernel requests to tasks that run beside it.

#include "kernel/lifecycle/event_sink.hpp"
#include "kernel/lifecycle/kernel_request.hpp"
#include "kernel/lifecycle/runtime.hpp"
#include "runtime/child_groups.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::kernel {

enum class LifecycleState { stopped, starting, running, restarting, stopping, failed };

/// "Stopped", "Starting", ... as messages show the state.
std::string_view lifecycle_state_text(LifecycleState state);

/// What a session launches: the fields of the kernel offer that a start reads.
struct KernelLaunchSpec {
    std::string name;
    std::string display_name;
    std::string language;
    std::vector<std::string> argv;
    std::optional<std::string> spec_dir;
};

/// Deadlines of the connect step; tests shorten them to provoke failures quickly.
struct ConnectDeadlines {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds ready{30000};
};

class KernelActor : public std::enable_shared_from_this<KernelActor> {
public:
    /// `launches`, when given, holds the group of each kernel while it starts; once they are closed
    /// (the application quits) the start ends at once, its kernel killed and its connection file
    /// removed, and answers ExecutionFailed "the application is quitting".
    KernelActor(boost::asio::any_io_executor executor, KernelLaunchSpec kernel, std::string notebook_path,
                std::shared_ptr<const std::string> path_env, std::shared_ptr<KernelEventSink> events,
                ConnectDeadlines deadlines = {}, std::shared_ptr<runtime::ChildGroups> launches = {});

    /// How many requests the session's queue holds; a request sent while it is full waits for
    /// room, behind the senders already waiting, so the session's order is kept.
    static constexpr std::size_t queue_capacity = 32;

    /// Queues a request, or puts it in line for room when the queue is full; false once the actor
    /// has closed (the request is dropped unanswered).
    bool submit(KernelRequest request);

    /// Requests in the queue, and requests whose senders wait for room.
    struct Load {
        std::size_t queued = 0;
        std::size_t waiting = 0;
    };
    Load load();

    /// Refuses every later request; those already queued are still taken up.
    void close();

    /// Ends the session's start, under way or still to come, at once, as the quit does: its kernel
    /// killed and its connection file removed; the start answers ExecutionFailed "the kernel start
    /// was cancelled". For a start whose notebook was closed; safe from any thread.
    void cancel_start();
    /// Whether cancel_start has been called: a start that succeeded all the same is to be stopped.
    bool start_cancelled() const;

    /// The session as a listing shows it, read at once rather than behind the session's queue (a
    /// restart may hold that for the whole connect deadline): none while no kernel runs, and a
    /// session that a restart is changing is listed as idle.
    std::optional<KernelInfo> listing() const;

private:
    /// Sets what listing() reads: the runtime now running, or none. `changing` lists it as idle.
    void publish_listing(const KernelRuntime* runtime, bool changing = false);
    static boost::asio::awaitable<void> run(std::shared_ptr<KernelActor> self);
    boost::asio::awaitable<void> drain();
    std::optional<KernelRequest> next_request();
    boost::asio::awaitable<void> handle(KernelRequest request);
    boost::asio::awaitable<void> start(AnswerSlot<KernelInfo> reply);
    boost::asio::awaitable<void> stop(AnswerSlot<Done> reply);
    boost::asio::awaitable<void> restart(AnswerSlot<Done> reply);
    boost::asio::awaitable<void> on_connection_lost(std::uint64_t generation);
    /// A request that never waits (see takes_at_once), by whoever holds the drain.
    void take_at_once(KernelRequest request);
    void start_request_task(KernelRequest request);
    /// The kernel process of a launch, started in its own process group with the session's PATH.
    std::shared_ptr<KernelProcess> spawn(const std::string& connection_file, const std::string& working_dir);
    boost::asio::awaitable<KernelRuntime> connect(std::shared_ptr<KernelProcess> process, ConnectionInfo info,
                                                  SessionTexts texts, bool interrupt_by_message);
    /// Spawns the kernel on the connection file and connects to it. A kernel that ends before it
    /// connects is started again on fresh ports, written into the same file, up to three launches in
    /// all; a failure kills what it started.
    boost::asio::awaitable<KernelRuntime> spawn_and_connect(const std::string& connection_file, ConnectionInfo info,
                                                            SessionTexts texts, bool interrupt_by_message);
    /// Whether the launches are abandoned: the application quits, or the start was cancelled.
    bool abandoned() const;
    /// What a launch that was abandoned answers.
    KernelError abandonment() const;
    /// Ends a launch that failed: the session is failed.
    KernelError fail_launch(std::exception_ptr failure);

    boost::asio::any_io_executor executor_;
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    KernelLaunchSpec kernel_;
    std::string notebook_path_;
    std::shared_ptr<const std::string> path_env_;
    std::shared_ptr<KernelEventSink> events_;
    ConnectDeadlines deadlines_;
    std::shared_ptr<runtime::ChildGroups> launches_;
    // The group of this session's own launch, which cancel_start kills.
    std::shared_ptr<runtime::ChildGroups> own_launch_ = std::make_shared<runtime::ChildGroups>();

    std::mutex queue_mutex_;
    std::deque<KernelRequest> queue_;
    std::deque<KernelRequest> waiting_;  ///< sent while the queue was full, in arrival order
    bool draining_ = false;
    bool closed_ = false;

    // Touched only by whoever holds the drain (draining_): the drain on the strand, or a submitter
    // taking a request at once while the actor is idle.
    LifecycleState state_ = LifecycleState::stopped;
    std::optional<KernelRuntime> runtime_;
    std::uint64_t generation_ = 0;

    struct Listed {
        KernelInfo info;
        std::shared_ptr<SharedExecutionState> state;  ///< none while a restart changes the session
    };
    mutable std::mutex listed_mutex_;
    std::optional<Listed> listed_;
};

}  // namespace zarvo::kernel
