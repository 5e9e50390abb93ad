#include "kernel/lifecycle/actor.hpp"

#include "kernel/launch/launch.hpp"
#include "kernel/launch/runtime_dir.hpp"
#include "wire/utf8.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <system_error>

#include <unistd.h>

// g++ 12 at -O2 inlines Asio's coroutine frame allocator into these large frames and then mistakes
// its matching aligned delete for a mismatched one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zarvo::kernel {

namespace asio = boost::asio;

namespace {

KernelError refusal(std::string_view verb, LifecycleState state) {
    return KernelError{KernelErrorKind::execution_failed, "cannot " + std::string(verb) + " kernel from state " +
                                                              std::string(lifecycle_state_text(state))};
}

KernelError no_kernel() { return KernelError{KernelErrorKind::not_found, "no running kernel for this notebook"}; }

// Failures that are not already a kernel error record become one with the step's own text.
KernelError as_kernel_error(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const KernelFailure& e) {
        return e.error();
    } catch (const std::exception& e) {
        return KernelError{KernelErrorKind::execution_failed, e.what()};
    }
}

}  // namespace

std::string_view lifecycle_state_text(LifecycleState state) {
    switch (state) {
    case LifecycleState::stopped: return "Stopped";
    case LifecycleState::starting: return "Starting";
    case LifecycleState::running: return "Running";
    case LifecycleState::restarting: return "Restarting";
    case LifecycleState::stopping: return "Stopping";
    case LifecycleState::failed: return "Failed";
    }
    return "Failed";
}

KernelActor::KernelActor(asio::any_io_executor executor, KernelLaunchSpec kernel, std::string notebook_path,
                         std::shared_ptr<const std::string> path_env, std::shared_ptr<KernelEventSink> events,
                         ConnectDeadlines deadlines, std::shared_ptr<runtime::ChildGroups> launches)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      kernel_(std::move(kernel)),
      notebook_path_(std::move(notebook_path)),
      path_env_(path_env ? std::move(path_env) : std::make_shared<const std::string>()),
      events_(std::move(events)),
      deadlines_(deadlines),
      launches_(std::move(launches)) {}

namespace {

// Requests that only hand work to the running kernel and never wait: an idle actor takes them on the
// thread that submits them, which spares a worker's wake-up per cell.
bool takes_at_once(const KernelRequest& request) {
    return !std::holds_alternative<StartRequest>(request) && !std::holds_alternative<StopRequest>(request) &&
           !std::holds_alternative<RestartRequest>(request) && !std::holds_alternative<ConnectionLostRequest>(request);
}

}  // namespace

bool KernelActor::submit(KernelRequest request) {
    bool start_drain = false;
    bool at_once = false;
    {
        std::lock_guard lock(queue_mutex_);
        if (closed_) return false;
        if (!draining_ && queue_.empty() && takes_at_once(request)) {
            // Holding the drain is what gives the right to the session's state, here as on the strand.
            draining_ = at_once = true;
        } else {
            if (queue_.size() < queue_capacity && waiting_.empty()) {
                queue_.push_back(std::move(request));
            } else {
                waiting_.push_back(std::move(request));
            }
            start_drain = !std::exchange(draining_, true);
        }
    }
    std::exception_ptr failure;
    if (at_once) {
        try {
            take_at_once(std::move(request));
        } catch (...) {
            failure = std::current_exception();
        }
        // What arrived meanwhile waited in the queue behind this request; the strand takes it on.
        std::lock_guard lock(queue_mutex_);
        start_drain = draining_ = !queue_.empty();
    }
    if (start_drain) asio::co_spawn(strand_, run(shared_from_this()), asio::detached);
    if (failure) std::rethrow_exception(failure);
    return true;
}

std::optional<KernelInfo> KernelActor::listing() const {
    std::lock_guard lock(listed_mutex_);
    if (!listed_) return std::nullopt;
    KernelInfo info = listed_->info;
    info.execution_state = listed_->state ? listed_->state->load() : ExecutionState::idle;
    return info;
}

void KernelActor::publish_listing(const KernelRuntime* runtime, bool changing) {
    std::optional<Listed> listed;
    if (runtime) listed.emplace(Listed{runtime->snapshot_info(), changing ? nullptr : runtime->execution_state});
    std::lock_guard lock(listed_mutex_);
    listed_ = std::move(listed);
}

void KernelActor::close() {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
}

std::optional<KernelRequest> KernelActor::next_request() {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty()) {
        draining_ = false;
        return std::nullopt;
    }
    KernelRequest request = std::move(queue_.front());
    queue_.pop_front();
    // The room just made goes to the sender that has waited longest.
    if (!waiting_.empty()) {
        queue_.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
    }
    return request;
}

KernelActor::Load KernelActor::load() {
    std::lock_guard lock(queue_mutex_);
    return {queue_.size(), waiting_.size()};
}

asio::awaitable<void> KernelActor::run(std::shared_ptr<KernelActor> self) { co_await self->drain(); }

asio::awaitable<void> KernelActor::drain() {
    for (;;) {
        std::optional<KernelRequest> request = next_request();
        if (!request) co_return;
        co_await handle(std::move(*request));
    }
}

asio::awaitable<void> KernelActor::handle(KernelRequest request) {
    if (auto* start_request = std::get_if<StartRequest>(&request)) {
        if (state_ != LifecycleState::stopped) {
            start_request->reply.send(refusal("start", state_));
        } else {
            co_await start(std::move(start_request->reply));
        }
    } else if (auto* stop_request = std::get_if<StopRequest>(&request)) {
        if (state_ != LifecycleState::running && state_ != LifecycleState::failed) {
            stop_request->reply.send(refusal("stop", state_));
        } else {
            co_await stop(std::move(stop_request->reply));
        }
    } else if (auto* restart_request = std::get_if<RestartRequest>(&request)) {
        if (state_ != LifecycleState::running) {
            restart_request->reply.send(refusal("restart", state_));
        } else {
            co_await restart(std::move(restart_request->reply));
        }
    } else if (auto* lost = std::get_if<ConnectionLostRequest>(&request)) {
        if (state_ == LifecycleState::starting || state_ == LifecycleState::running) {
            co_await on_connection_lost(lost->generation);
        }
    } else {
        take_at_once(std::move(request));
    }
}

void KernelActor::take_at_once(KernelRequest request) {
    if (auto* info = std::get_if<InfoRequest>(&request)) {
        info->reply.send(runtime_ ? std::optional<KernelInfo>(runtime_->snapshot_info()) : std::nullopt);
    } else {
        start_request_task(std::move(request));
    }
}

void KernelActor::start_request_task(KernelRequest request) {
    auto no_kernel_answer = [](auto& slot) { slot.send(no_kernel()); };
    if (!runtime_) {
        std::visit(
            [&](auto& r) {
                if constexpr (requires { r.reply; }) no_kernel_answer(r.reply);
            },
            request);
        return;
    }
    const KernelRuntime& rt = *runtime_;
    if (auto* execute = std::get_if<ExecuteRequest>(&request)) {
        run_execute(*rt.client, *rt.cell_routes, std::move(*execute));
    } else if (auto* complete = std::get_if<CompleteRequest>(&request)) {
        asio::co_spawn(executor_, run_complete(rt.client, std::move(*complete)), asio::detached);
    } else if (auto* inspect = std::get_if<InspectRequest>(&request)) {
        asio::co_spawn(executor_, run_inspect(rt.client, std::move(*inspect)), asio::detached);
    } else if (auto* comm = std::get_if<CommMsgRequest>(&request)) {
        run_comm_msg(*rt.client, std::move(*comm));
    } else if (auto* interrupt = std::get_if<InterruptRequest>(&request)) {
        asio::co_spawn(executor_, run_interrupt(rt.client, rt.child, rt.interrupt_by_message, std::move(*interrupt)),
                       asio::detached);
    }
}

std::shared_ptr<KernelProcess> KernelActor::spawn(const std::string& connection_file, const std::string& working_dir) {
    std::vector<std::string> command = kernel_command_line(kernel_.argv, connection_file);
    runtime::SpawnOptions options;
    options.program = command.front();
    options.args.assign(command.begin() + 1, command.end());
    options.environment = kernel_environment(current_environment(), *path_env_);
    // Kernels that watch their parent (ipykernel does, as under jupyter_client) exit when the
    // application dies without stopping them, instead of living on as orphans.
    // An entry inherited from whatever started the application names the wrong parent.
    std::erase_if(*options.environment, [](const std::string& entry) { return entry.starts_with("JPY_PARENT_PID="); });
    options.environment->push_back("JPY_PARENT_PID=" + std::to_string(::getpid()));
    options.working_directory = working_dir;
    // Interrupts and kills go to the group, reaching wrappers that do not exec and the kernel's own children.
    options.new_process_group = true;
    options.kill_on_drop = true;
    // Our standard output may be the headless host's message stream; a kernel's stray prints must not land in it.
    options.stdin_mode = runtime::Stdio::null;
    options.stdout_mode = runtime::Stdio::null;
    options.stderr_mode = runtime::Stdio::piped;
    auto process = std::make_shared<KernelProcess>(executor_);
    try {
        process->child.emplace(runtime::ChildProcess::spawn(process->strand, options));
    } catch (const std::system_error& e) {
        throw KernelFailure(KernelErrorKind::execution_failed,
                            spawn_failure_details(command.front(), working_dir, e.code()));
    }
    if (std::optional<runtime::PipeReader> errors = process->child->take_stderr()) {
        process->stderr_output = std::make_unique<KernelStderr>(executor_, std::move(*errors));
    }
    return process;
}

asio::awaitable<KernelRuntime> KernelActor::connect(std::shared_ptr<KernelProcess> process, ConnectionInfo info,
                                                    SessionTexts texts, bool interrupt_by_message) {
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<KernelActor> weak = weak_from_this();
    ConnectParams params{std::move(texts),
                         interrupt_by_message,
                         events_,
                         generation,
                         [weak, generation] {
                             if (auto actor = weak.lock()) actor->submit(ConnectionLostRequest{generation});
                         },
                         deadlines_.connect,
                         deadlines_.ready,
                         [weak] {
                             auto actor = weak.lock();
                             return actor && actor->abandoned();
                         }};
    KernelRuntime runtime = co_await connect_kernel_runtime(std::move(process), std::move(info), std::move(params));
    co_return runtime;
}

namespace {

// How many times one start or restart launches its kernel before it gives up.
constexpr int launch_attempts = 3;

asio::awaitable<bool> ended_on_strand(std::shared_ptr<KernelProcess> process) {
    co_return process->child && process->child->try_wait().has_value();
}

asio::awaitable<bool> kernel_has_ended(std::shared_ptr<KernelProcess> process) {
    auto strand = process->strand;
    co_return co_await asio::co_spawn(strand, ended_on_strand(std::move(process)), asio::use_awaitable);
}

// How long the end of a kernel's standard error is waited for once the kernel has ended: only a
// child it left behind holds the pipe open longer.
constexpr auto last_words_patience = std::chrono::seconds(1);

// A kernel that ended before it connected mostly said why on its standard error (a missing module, a
// bad option): its last lines join the failure, which otherwise names only the exit.
asio::awaitable<void> with_last_words(std::exception_ptr& failure, const KernelProcess& process) {
    if (!process.stderr_output) co_return;
    std::string words = co_await process.stderr_output->tail(last_words_patience);
    if (words.empty()) co_return;
    KernelError error = as_kernel_error(failure);
    failure = std::make_exception_ptr(KernelFailure(error.kind, error.details + "\n" + words));
}

}  // namespace

asio::awaitable<KernelRuntime> KernelActor::spawn_and_connect(const std::string& connection_file, ConnectionInfo info,
                                                              SessionTexts texts, bool interrupt_by_message) {
    for (int attempt = 1;; ++attempt) {
        std::shared_ptr<KernelProcess> process = spawn(connection_file, texts.working_dir);
        // Recorded while it starts, so that quitting or a cancelled start ends it (and what it
        // started) at once; one that has come already kills it right away.
        runtime::RecordedGroup recorded(launches_.get(), process->child->pid());
        runtime::RecordedGroup recorded_own(own_launch_.get(), process->child->pid());
        std::exception_ptr failure;
        try {
            co_return co_await connect(process, info, texts, interrupt_by_message);
        } catch (...) {
            failure = std::current_exception();
        }
        // Let go before anything below reaps the kernel: its number may name another group then.
        recorded.let_go();
        recorded_own.let_go();
        if (abandoned()) {
            co_await kill_kernel(process);
            // It holds the kernel's key, and no stop will come to remove it.
            std::error_code ignored;
            std::filesystem::remove(connection_file, ignored);
            throw KernelFailure(abandonment());
        }
        // Any program's outgoing connection may take a port of the file between its release and the
        // kernel's bind (or, for a restart, since the last launch); the kernel then ends at once, and
        // the same ports would fail the same way.
        const bool ended_early = co_await kernel_has_ended(process);
        co_await kill_kernel(process);
        if (ended_early && attempt == launch_attempts) co_await with_last_words(failure, *process);
        if (!ended_early || attempt == launch_attempts) std::rethrow_exception(failure);
        KernelPorts fresh = assign_fresh_ports(info);
        replace_connection_file(connection_file, info);
        fresh.close();
    }
}

bool KernelActor::abandoned() const { return (launches_ && launches_->closed()) || own_launch_->closed(); }

KernelError KernelActor::abandonment() const {
    return launches_ && launches_->closed() ? application_quitting() : kernel::start_cancelled();
}

void KernelActor::cancel_start() { own_launch_->close(); }

bool KernelActor::start_cancelled() const { return own_launch_->closed(); }

KernelError KernelActor::fail_launch(std::exception_ptr failure) {
    state_ = LifecycleState::failed;
    return as_kernel_error(failure);
}

asio::awaitable<void> KernelActor::start(AnswerSlot<KernelInfo> reply) {
    state_ = LifecycleState::starting;
    std::optional<KernelRuntime> started;
    std::exception_ptr failure;
    try {
        KernelLaunch launch =
            prepare_kernel_launch(kernel_.name, kernel_.spec_dir, notebook_path_, jupyter_runtime_dir());
        const std::string connection_file = launch.connection_file.string();
        // Released right before the spawn: a kernel that binds while we still hold them dies.
        launch.ports.close();
        SessionTexts texts{launch.session_id,
                           kernel_.name,
                           kernel_.display_name,
                           kernel_.language,
                           notebook_path_,
                           launch.working_dir,
                           wire::utf8_lossy(connection_file)};
        KernelRuntime runtime = co_await spawn_and_connect(connection_file, launch.connection, std::move(texts),
                                                           launch.interrupt_by_message);
        started.emplace(std::move(runtime));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reply.send(fail_launch(failure));
        co_return;
    }
    KernelInfo info = started->snapshot_info();
    runtime_ = std::move(started);
    publish_listing(&*runtime_);
    state_ = LifecycleState::running;
    reply.send(std::move(info));
}

asio::awaitable<void> KernelActor::stop(AnswerSlot<Done> reply) {
    state_ = LifecycleState::stopping;
    std::optional<KernelRuntime> runtime = std::exchange(runtime_, std::nullopt);
    publish_listing(nullptr);
    if (runtime) co_await shutdown_runtime(std::move(*runtime));
    state_ = LifecycleState::stopped;
    reply.send(Done{});
}

asio::awaitable<void> KernelActor::restart(AnswerSlot<Done> reply) {
    state_ = LifecycleState::restarting;
    if (!runtime_) {
        state_ = LifecycleState::failed;
        reply.send(KernelError{KernelErrorKind::execution_failed, "restart: no live runtime to restart"});
        co_return;
    }
    KernelRuntime old = std::move(*runtime_);
    runtime_.reset();
    publish_listing(&old, true);
    old.listeners->abort();
    co_await kill_kernel(old.child);
    // The old sockets would otherwise reconnect to the relaunched kernel under the same identity.
    old.client->close();

    std::optional<KernelRuntime> restarted;
    std::exception_ptr failure;
    try {
        ConnectionInfo info = read_connection_file(old.texts.connection_file);
        KernelRuntime runtime =
            co_await spawn_and_connect(old.texts.connection_file, std::move(info), old.texts, old.interrupt_by_message);
        restarted.emplace(std::move(runtime));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        publish_listing(nullptr);
        reply.send(fail_launch(failure));
        co_return;
    }
    runtime_ = std::move(restarted);
    publish_listing(&*runtime_);
    state_ = LifecycleState::running;
    reply.send(Done{});
}

asio::awaitable<void> KernelActor::on_connection_lost(std::uint64_t generation) {
    // A notice from a runtime that a restart has already replaced says nothing about the current one.
    if (runtime_ && runtime_->generation != generation) co_return;
    state_ = LifecycleState::failed;
    std::optional<KernelRuntime> runtime = std::exchange(runtime_, std::nullopt);
    if (!runtime) co_return;
    publish_listing(nullptr);
    const std::string session_id = runtime->texts.session_id;
    co_await shutdown_runtime(std::move(*runtime));
    events_->emit(StatusChangedEvent{session_id, ExecutionState::dead});
}

}  // namespace zarvo::kernel
