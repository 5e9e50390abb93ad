#include "kernel/lifecycle/runtime.hpp"

#include "kernel/client/readiness.hpp"
#include "kernel/client/requests.hpp"
#include "runtime/deadline.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>

namespace zarvo::kernel {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// A control message that the peer never takes must not hold up a shutdown.
constexpr auto control_send_patience = 1s;

asio::awaitable<void> signal_on_strand(std::shared_ptr<KernelProcess> process, int signal_number) {
    if (process->child && !process->child->try_wait()) process->child->signal(signal_number);
    co_return;
}

asio::awaitable<void> kill_on_strand(std::shared_ptr<KernelProcess> process) {
    if (!process->child) co_return;
    try {
        co_await process->child->kill();
    } catch (const std::exception&) {
        // The outcome of the kill does not matter to a stop or restart.
    }
}

template <class T>
void answer(AnswerSlot<T>& slot, Answer<T> value) {
    slot.send(std::move(value));
}

KernelError execution_failed(std::string_view what, std::string_view detail) {
    return KernelError{KernelErrorKind::execution_failed, std::string(what) + ": " + std::string(detail)};
}

// Waits at most `patience` for the first message on iopub, looking every few milliseconds.
asio::awaitable<bool> iopub_heard_within(std::shared_ptr<SessionListeners> listeners,
                                         std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!listeners->iopub_heard()) {
        if (std::chrono::steady_clock::now() >= until) co_return false;
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
}

}  // namespace

asio::awaitable<void> signal_kernel(std::shared_ptr<KernelProcess> process, int signal_number) {
    auto strand = process->strand;
    co_await asio::co_spawn(strand, signal_on_strand(std::move(process), signal_number), asio::use_awaitable);
}

asio::awaitable<void> kill_kernel(std::shared_ptr<KernelProcess> process) {
    auto strand = process->strand;
    co_await asio::co_spawn(strand, kill_on_strand(std::move(process)), asio::use_awaitable);
}

KernelInfo KernelRuntime::snapshot_info() const {
    return KernelInfo{texts.session_id,        texts.kernel_name,   texts.display_name, texts.language,
                      execution_state->load(), texts.notebook_path, texts.working_dir};
}

asio::awaitable<KernelRuntime> connect_kernel_runtime(std::shared_ptr<KernelProcess> process, ConnectionInfo info,
                                                      ConnectParams params) {
    KernelRuntime runtime;
    runtime.texts = params.texts;
    runtime.child = std::move(process);
    runtime.cell_routes = std::make_shared<CellRoutes>();
    runtime.interrupt_by_message = params.interrupt_by_message;
    runtime.execution_state = std::make_shared<SharedExecutionState>(ExecutionState::starting);
    runtime.generation = params.generation;

    std::shared_ptr<const Authentication> auth = make_authentication(info.key);
    auto pending = std::make_shared<PendingReplies>();
    runtime.listeners = std::make_shared<SessionListeners>(
        ListenerShares{params.texts.session_id, runtime.cell_routes, runtime.execution_state, params.events, pending,
                       auth, params.notify_connection_lost});
    UniqueFd kernel_exit;
    if (runtime.child && runtime.child->child) {
        kernel_exit = UniqueFd(::fcntl(runtime.child->child->exit_descriptor(), F_DUPFD_CLOEXEC, 0));
    }
    auto connection = std::make_unique<KernelConnection>(info, params.texts.session_id, runtime.listeners,
                                                         params.connect_timeout, std::move(kernel_exit));
    std::optional<std::string> connect_error = co_await runtime.listeners->connected();
    if (connect_error) {
        runtime.listeners->abort();
        throw KernelFailure(KernelErrorKind::connection_failed, "Connect ZMQ: " + *connect_error);
    }
    runtime.client = std::make_shared<KernelClient>(std::move(connection), auth, pending);

    std::shared_ptr<KernelClient> client = runtime.client;
    std::shared_ptr<SessionListeners> listeners = runtime.listeners;
    // A reply on shell says nothing of iopub: until the kernel has taken the subscription, what it
    // publishes is dropped, and a first cell run then would lose its outputs. The kernel publishes
    // its busy and idle around every probe, so a probe counts once iopub has carried something.
    ReadinessProbe probe = [client, listeners, abandoned = params.abandoned](
                               std::chrono::milliseconds reply_deadline) -> asio::awaitable<bool> {
        // Looked at around each probe: one whose kernel was killed fails as soon as the loss is
        // seen, and none is sent after it.
        if (abandoned && abandoned()) throw KernelFailure(application_quitting());
        bool answered = false;
        try {
            co_await client->shell_request(new_request_message("kernel_info_request", empty_content()), reply_deadline);
            answered = true;
        } catch (const std::exception&) {
            answered = false;
        }
        if (!answered && abandoned && abandoned()) throw KernelFailure(application_quitting());
        if (!answered) co_return false;
        co_return co_await iopub_heard_within(listeners, reply_deadline);
    };
    std::optional<std::string> not_ready;
    try {
        not_ready = co_await wait_until_ready(probe, params.ready_timeout, ready_poll_interval);
    } catch (...) {
        runtime.listeners->abort();
        throw;
    }
    if (not_ready) {
        runtime.listeners->abort();
        throw KernelFailure(KernelErrorKind::connection_failed, "Kernel not ready: " + *not_ready);
    }
    co_return runtime;
}

namespace {

// The answer of a request that is answered once its message is sent, given where the send happens.
template <class Result>
KernelConnection::SendDone answer_on_send(AnswerSlot<Result> reply, const char* label, Result success) {
    // The connection's completion callback must be copyable; the one-shot slot is not.
    auto slot = std::make_shared<AnswerSlot<Result>>(std::move(reply));
    return [slot, label, success = std::move(success)](std::optional<std::string> error) mutable {
        if (error) {
            answer<Result>(*slot, execution_failed(label, *error));
        } else {
            answer<Result>(*slot, std::move(success));
        }
    };
}

/// One request on shell whose reply becomes the answer: a failed send or wait answers
/// ExecutionFailed, a reply of another type answers Protocol, else `convert` reads the reply.
template <class Result>
asio::awaitable<void> answer_shell_query(std::shared_ptr<KernelClient> client, ShellCall call,
                                         AnswerSlot<Result> answer_to, const char* label,
                                         Result (*convert)(const JupyterMessage&)) {
    const std::string request_type = std::string(label) + "_request";
    const std::string reply_type = std::string(label) + "_reply";
    std::optional<JupyterMessage> reply;
    std::string failure;
    try {
        JupyterMessage received = co_await client->finish_shell_request(std::move(call), shell_reply_timeout);
        reply.emplace(std::move(received));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!reply) {
        answer<Result>(answer_to, execution_failed(label, failure));
    } else if (msg_type(*reply) != reply_type) {
        answer<Result>(answer_to, KernelError{KernelErrorKind::protocol, "Unexpected reply to " + request_type + ": " +
                                                                             std::string(msg_type(*reply))});
    } else {
        answer<Result>(answer_to, convert(*reply));
    }
}

template <class Result>
asio::awaitable<void> run_shell_query(std::shared_ptr<KernelClient> client, AnswerSlot<Result> answer_to,
                                      const char* label, boost::json::object content,
                                      Result (*convert)(const JupyterMessage&)) {
    ShellCall call =
        client->start_shell_request(new_request_message(std::string(label) + "_request", std::move(content)));
    return answer_shell_query<Result>(std::move(client), std::move(call), std::move(answer_to), label, convert);
}

}  // namespace

// The request operations below are not coroutines: each queues its message before it returns, so
// the actor's order of requests is the order in which they reach the kernel, and only the wait for
// a reply runs as a task beside the actor. A request answered once its message is sent needs no task:
// the I/O thread that sent it answers, which spares a worker's wake-up per request.

void run_execute(KernelClient& client, CellRoutes& routes, ExecuteRequest request) {
    JupyterMessage message = new_request_message("execute_request", execute_request_content(request.code));
    std::string id(msg_id(message));
    // Before the send, so the route exists before anything the kernel says about this request.
    routes.insert(id, request.cell_id);
    client.queue(JupyterChannel::shell, message, answer_on_send<std::string>(std::move(request.reply), "execute", id));
}

asio::awaitable<void> run_complete(std::shared_ptr<KernelClient> client, CompleteRequest request) {
    boost::json::object content = complete_request_content(request.code, request.cursor_pos);
    return run_shell_query<CompleteResult>(std::move(client), std::move(request.reply), "complete", std::move(content),
                                           &complete_result_from_reply);
}

asio::awaitable<void> run_inspect(std::shared_ptr<KernelClient> client, InspectRequest request) {
    boost::json::object content = inspect_request_content(request.code, request.cursor_pos, request.detail_level);
    return run_shell_query<InspectResult>(std::move(client), std::move(request.reply), "inspect", std::move(content),
                                          &inspect_result_from_reply);
}

void run_comm_msg(KernelClient& client, CommMsgRequest request) {
    JupyterMessage message = new_request_message("comm_msg", comm_msg_content(request.comm_id, request.data));
    client.queue(JupyterChannel::shell, message, answer_on_send<Done>(std::move(request.reply), "comm_msg", Done{}));
}

namespace {

asio::awaitable<void> interrupt_by_signal(std::shared_ptr<KernelProcess> child, InterruptRequest request) {
    co_await signal_kernel(std::move(child), SIGINT);
    answer<Done>(request.reply, Done{});
}

asio::awaitable<void> nothing_left() { co_return; }

}  // namespace

asio::awaitable<void> run_interrupt(std::shared_ptr<KernelClient> client, std::shared_ptr<KernelProcess> child,
                                    bool interrupt_by_message, InterruptRequest request) {
    if (!interrupt_by_message) return interrupt_by_signal(std::move(child), std::move(request));
    // Answered where it is sent, like a cell: nothing is left for the task to do.
    client->queue(JupyterChannel::control, new_request_message("interrupt_request", empty_content()),
                  answer_on_send<Done>(std::move(request.reply), "interrupt_request", Done{}));
    return nothing_left();
}

asio::awaitable<void> shutdown_runtime(KernelRuntime runtime) {
    if (runtime.client) {
        JupyterMessage message = new_request_message("shutdown_request", shutdown_request_content());
        std::optional<std::optional<std::string>> sent = co_await runtime::with_timeout(
            runtime.client->send(JupyterChannel::control, message), control_send_patience);
        (void)sent;
    }
    if (runtime.listeners) runtime.listeners->abort();
    if (runtime.child) co_await kill_kernel(runtime.child);
    if (runtime.client) runtime.client->close();
    std::error_code ignored;
    std::filesystem::remove(runtime.texts.connection_file, ignored);
}

}  // namespace zarvo::kernel
