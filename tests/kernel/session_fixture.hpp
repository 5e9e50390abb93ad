#pragma once
// A kernel session driven through its actor, as the commands drive it, with its events recorded.

#include "kernel/lifecycle/supervisor.hpp"
#include "runtime/runtime.hpp"
#include "support/recorder.hpp"
#include "test_support.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::kernel::testing {

/// Keeps every event a session emits, for the test thread to wait on.
class RecordingSink final : public KernelEventSink {
public:
    void emit(KernelFrontendEvent event) override;
    /// Waits until some event from index `from` on satisfies keep; its index, or none.
    std::optional<std::size_t> wait_for(const std::function<bool(const KernelFrontendEvent&)>& keep, std::size_t from,
                                        std::chrono::milliseconds patience) {
        return recorded_.wait_for(from, keep, patience);
    }
    std::vector<KernelFrontendEvent> events() const { return recorded_.all(); }
    /// One event by index, without copying the rest: a flood of outputs is waited on event by event.
    KernelFrontendEvent event_at(std::size_t index) const { return recorded_.at(index); }

private:
    zarvo::testing::Recorder<KernelFrontendEvent> recorded_;
};

/// HOME, XDG and Jupyter directories of this process pointed into a fresh directory while it lives,
/// since a session's kernel inherits the application's environment.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path runtime_dir() const { return dir_.path() / "home/.local/share/jupyter/runtime"; }

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// Debian's ipykernel as the kernel offer; `spec_dir` may name a kernelspec directory.
KernelLaunchSpec python_kernel(std::optional<std::string> spec_dir = std::nullopt);
/// The scripted fake kernel in a mode.
KernelLaunchSpec fake_kernel(const std::string& mode);

/// A request's answer or its failure, caught on the worker that ran it.
template <class T, class Build>
boost::asio::awaitable<Answer<T>> answer_of(std::shared_ptr<KernelActor> actor, Build build) {
    std::optional<Answer<T>> answer;
    try {
        T value = co_await request<T>(std::move(actor), std::move(build));
        answer.emplace(std::move(value));
    } catch (const KernelError& error) {
        answer.emplace(error);
    }
    co_return std::move(*answer);
}

class SessionUnderTest {
public:
    /// `launches` as the supervisor hands them to the sessions it starts.
    explicit SessionUnderTest(KernelLaunchSpec kernel, std::string notebook_path = "", ConnectDeadlines deadlines = {},
                              std::shared_ptr<runtime::ChildGroups> launches = {});
    ~SessionUnderTest();

    template <class T, class Build>
    T ask(Build build) {
        // A failure travels back as a value and is thrown here: an exception handed from a worker to
        // this thread is reference-counted inside the uninstrumented C++ runtime, where
        // ThreadSanitizer cannot see that the two threads are ordered.
        Answer<T> answer = runtime_.block_on(answer_of<T>(actor_, std::move(build)));
        if (auto* error = std::get_if<KernelError>(&answer)) throw KernelError(std::move(*error));
        return std::get<T>(std::move(answer));
    }
    /// The start's answer: the session, or its failure.
    std::variant<KernelInfo, KernelError> start();
    KernelError failure_of(const std::function<void()>& call);

    /// Runs code in a cell and waits for its idle status; the cell's events and the request's id.
    struct Execution {
        std::string msg_id;
        std::vector<KernelFrontendEvent> events;
    };
    Execution run_cell(const std::string& cell_id, const std::string& code,
                       std::chrono::milliseconds patience = std::chrono::seconds(60));
    /// The events of cell_id from index `from` on, once its execute_reply and, unless the reply
    /// says the kernel aborted it, the idle status after its outputs came.
    std::vector<KernelFrontendEvent> wait_cell(const std::string& cell_id, std::size_t from,
                                               std::chrono::milliseconds patience);

    RecordingSink& sink() { return *sink_; }
    const IsolatedHome& home() const { return home_; }
    const std::shared_ptr<KernelActor>& actor() const { return actor_; }
    runtime::Runtime& runtime() { return runtime_; }

private:
    IsolatedHome home_;
    runtime::Runtime runtime_{4, 2};
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    std::shared_ptr<KernelActor> actor_;
};

/// Builders of requests for SessionUnderTest::ask.
inline auto start_request() {
    return [](AnswerSlot<KernelInfo> reply) { return KernelRequest(StartRequest{std::move(reply)}); };
}
inline auto stop_request() {
    return [](AnswerSlot<Done> reply) { return KernelRequest(StopRequest{std::move(reply)}); };
}
inline auto restart_request() {
    return [](AnswerSlot<Done> reply) { return KernelRequest(RestartRequest{std::move(reply)}); };
}
inline auto interrupt_request() {
    return [](AnswerSlot<Done> reply) { return KernelRequest(InterruptRequest{std::move(reply)}); };
}
inline auto info_request() {
    return [](AnswerSlot<std::optional<KernelInfo>> reply) { return KernelRequest(InfoRequest{std::move(reply)}); };
}
inline auto execute_request(std::string cell, std::string code) {
    return [=](AnswerSlot<std::string> reply) { return KernelRequest(ExecuteRequest{cell, code, std::move(reply)}); };
}
inline auto complete_request(std::string code, std::uint32_t cursor) {
    return [=](AnswerSlot<CompleteResult> reply) {
        return KernelRequest(CompleteRequest{code, cursor, std::move(reply)});
    };
}
inline auto inspect_request(std::string code, std::uint32_t cursor, std::uint32_t level) {
    return [=](AnswerSlot<InspectResult> reply) {
        return KernelRequest(InspectRequest{code, cursor, level, std::move(reply)});
    };
}

/// The output of a cell_output event, or null.
const CellOutput* cell_output_of(const KernelFrontendEvent& event, std::string_view cell_id);

}  // namespace zarvo::kernel::testing
