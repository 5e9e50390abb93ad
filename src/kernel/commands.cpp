#include "kernel/commands.hpp"

#include "kernel/jupyter_kernel.hpp"
#include "kernel/lifecycle/event_sink.hpp"
#include "kernel/lifecycle/supervisor.hpp"
#include "resolved_env.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zarvo::kernel {

namespace asio = boost::asio;
using ipc::arg;
using ipc::os_arg;
using ipc::CallContext;
using ipc::Nothing;

namespace {

template <class Request, class... Fields>
auto build(Fields... fields) {
    return [=](auto reply) mutable { return KernelRequest(Request{std::move(fields)..., std::move(reply)}); };
}

// Keeps a start findable by its notebook's path for as long as it runs, so that closing the notebook
// can cancel it: the notebook has no session id to name before the start answers.
class StartUnderWay {
public:
    StartUnderWay(KernelSupervisor& supervisor, std::string notebook_path, std::shared_ptr<KernelActor> actor)
        : supervisor_(supervisor), notebook_path_(std::move(notebook_path)), actor_(std::move(actor)) {
        supervisor_.start_begun(notebook_path_, actor_);
    }
    StartUnderWay(const StartUnderWay&) = delete;
    StartUnderWay& operator=(const StartUnderWay&) = delete;
    ~StartUnderWay() { supervisor_.start_ended(notebook_path_, actor_); }

private:
    KernelSupervisor& supervisor_;
    std::string notebook_path_;
    std::shared_ptr<KernelActor> actor_;
};

ipc::Command connect_kernel() {
    return ipc::task_command<KernelInfo, KernelError>(
        "connect_kernel", "",
        [](CallContext& call, JupyterKernel kernel, std::string notebook_path) -> asio::awaitable<KernelInfo> {
            auto supervisor = call.state<KernelSupervisor>("supervisor");
            auto resolved = call.state<ResolvedEnv>("resolved");
            auto path_env = std::make_shared<const std::string>(*resolved->path());
            auto actor = std::make_shared<KernelActor>(
                call.app().runtime().executor(),
                KernelLaunchSpec{kernel.name, kernel.display_name, kernel.language, kernel.argv, kernel.spec_dir},
                notebook_path, std::move(path_env), make_app_event_sink(call.app()), ConnectDeadlines{},
                supervisor->launches());
            std::optional<KernelInfo> info;
            {
                StartUnderWay under_way(*supervisor, std::move(notebook_path), actor);
                info = co_await request<KernelInfo>(actor, build<StartRequest>());
            }
            const bool cancelled = actor->start_cancelled();
            if (cancelled || !supervisor->insert(info->session_id, actor)) {
                // The notebook was closed, or the application began to quit, just as this kernel
                // became ready (one still starting is cut short by either): it is stopped here, or
                // it would run on with nothing to show it, hold the quit and outlive the application.
                co_await request<Done>(actor, build<StopRequest>());
                actor->close();
                throw cancelled ? start_cancelled() : application_quitting();
            }
            co_return std::move(*info);
        },
        os_arg<JupyterKernel>("kernel"), os_arg<std::string>("notebook_path"));
}

asio::awaitable<Nothing> nothing_now() { co_return Nothing{}; }

// Waits for a request that was put into its session's queue already.
asio::awaitable<Nothing> once_done(asio::awaitable<Done> answer) {
    co_await std::move(answer);
    co_return Nothing{};
}

// Like the cells, a restart, interrupt or stop is put into its session's queue on the thread that
// received it: a cell sent right after a restart (Restart and Run All) then runs in the restarted
// kernel, not in the old one the restart kills.
ipc::Command disconnect_kernel() {
    return ipc::task_command<Nothing, KernelError>(
        "disconnect_kernel", "",
        [](CallContext& call, std::string session_id) -> asio::awaitable<Nothing> {
            auto supervisor = call.state<KernelSupervisor>("supervisor");
            std::shared_ptr<KernelActor> actor = supervisor->remove(session_id);
            if (!actor) {
                // A notebook closed while its kernel still starts has no session id to give yet,
                // only its own path: the start ends at once rather than at its deadline.
                if (!session_id.empty() && supervisor->cancel_starts(session_id)) return nothing_now();
                throw KernelError{KernelErrorKind::not_found, session_id};
            }
            return once_done(submit<Done>(actor, build<StopRequest>()));
        },
        arg<std::string>("session_id"));
}

template <class Request>
ipc::Command session_command(std::string_view name) {
    return ipc::task_command<Nothing, KernelError>(
        name, "",
        [](CallContext& call, std::string session_id) -> asio::awaitable<Nothing> {
            auto actor = call.state<KernelSupervisor>("supervisor")->sender_for(session_id);
            return once_done(submit<Done>(actor, build<Request>()));
        },
        arg<std::string>("session_id"));
}

std::shared_ptr<KernelActor> session_actor(CallContext& call, const std::string& session_id) {
    return call.state<KernelSupervisor>("supervisor")->sender_for(session_id);
}

// Puts the request now and answers the call where the request is answered (for a cell, on the
// kernel connection's thread once the message is out), with `convert` applied to the value.
template <class Ok, class T = Ok, class Build, class Convert = std::identity>
ipc::Later<Ok> answered_where_given(const std::shared_ptr<KernelActor>& actor, Build build, Convert convert = {}) {
    auto receiver = std::make_shared<runtime::ReplyReceiver<Answer<T>>>(put_request<T>(actor, std::move(build)));
    return ipc::Later<Ok>{[receiver, convert](typename ipc::Later<Ok>::Settle settle) {
        std::move(*receiver).then([settle = std::move(settle), convert](std::optional<Answer<T>> answer) {
            std::exception_ptr failure;
            try {
                Ok value = convert(value_of<T>(std::move(answer)));
                settle(std::move(value));
                return;
            } catch (...) {
                failure = std::current_exception();
            }
            settle(failure);
        });
    }};
}

// The requests a notebook sends to its kernel are submitted on the thread that received them, so
// cells queued together (Run All) and comm messages reach the kernel in the order they were sent.
ipc::Command execute_request() {
    return ipc::task_command<std::string, KernelError>(
        "execute_request", "",
        [](CallContext& call, std::string session_id, std::string cell_id, std::string code) {
            auto actor = session_actor(call, session_id);
            return answered_where_given<std::string>(actor, build<ExecuteRequest>(std::move(cell_id), std::move(code)));
        },
        arg<std::string>("session_id"), arg<std::string>("cell_id"), arg<std::string>("code"));
}

ipc::Command get_completions() {
    return ipc::task_command<CompleteResult, KernelError>(
        "get_completions", "",
        [](CallContext& call, std::string session_id, std::string code, std::uint32_t cursor_pos) {
            auto actor = session_actor(call, session_id);
            return answered_where_given<CompleteResult>(actor, build<CompleteRequest>(std::move(code), cursor_pos));
        },
        arg<std::string>("session_id"), arg<std::string>("code"), arg<std::uint32_t>("cursor_pos"));
}

ipc::Command get_inspect() {
    return ipc::task_command<InspectResult, KernelError>(
        "get_inspect", "",
        [](CallContext& call, std::string session_id, std::string code, std::uint32_t cursor_pos,
           std::uint32_t detail_level) {
            auto actor = session_actor(call, session_id);
            return answered_where_given<InspectResult>(
                actor, build<InspectRequest>(std::move(code), cursor_pos, detail_level));
        },
        arg<std::string>("session_id"), arg<std::string>("code"), arg<std::uint32_t>("cursor_pos"),
        arg<std::uint32_t>("detail_level"));
}

ipc::Command send_comm_msg() {
    return ipc::task_command<Nothing, KernelError>(
        "send_comm_msg", "",
        [](CallContext& call, std::string session_id, std::string comm_id, wire::JsonValue data) {
            if (!data.is_object()) {
                wire::throw_argument_error(
                    "send_comm_msg", "data",
                    "invalid type: " + std::string(data.is_array() ? "sequence" : "value") + ", expected a map");
            }
            std::map<std::string, boost::json::value> members;
            for (auto& member : data.get_object())
                members.emplace(std::string(member.key()), std::move(member.value()));
            auto actor = session_actor(call, session_id);
            return answered_where_given<Nothing, Done>(
                actor, build<CommMsgRequest>(std::move(comm_id), std::move(members)), [](Done) { return Nothing{}; });
        },
        arg<std::string>("session_id"), arg<std::string>("comm_id"), arg<wire::JsonValue>("data"));
}

ipc::Command list_active_kernels() {
    return ipc::task_command<std::vector<KernelInfo>, KernelError>(
        "list_active_kernels", "", [](CallContext& call) -> asio::awaitable<std::vector<KernelInfo>> {
            auto supervisor = call.state<KernelSupervisor>("supervisor");
            std::vector<KernelInfo> listed;
            for (auto& actor : supervisor->actors()) {
                if (std::optional<KernelInfo> info = actor->listing()) listed.push_back(std::move(*info));
            }
            co_return listed;
        });
}

}  // namespace

std::vector<ipc::Command> kernel_session_commands() {
    std::vector<ipc::Command> commands;
    commands.push_back(connect_kernel());
    commands.push_back(disconnect_kernel());
    commands.push_back(session_command<InterruptRequest>("interrupt_kernel"));
    commands.push_back(session_command<RestartRequest>("restart_kernel"));
    commands.push_back(execute_request());
    commands.push_back(get_completions());
    commands.push_back(get_inspect());
    commands.push_back(send_comm_msg());
    commands.push_back(list_active_kernels());
    return commands;
}

}  // namespace zarvo::kernel
