/*
 * Supplies what the session tests run on: an environment of their own, launch specs for a real and
 * a scripted kernel, and a KernelActor whose events are recorded in a sink. Tests send requests
 * through SessionUnderTest, which waits for the answers. A cell's outputs are then gathered by
 * reading the recorded events from a position noted before the request. Destroying the session
 * stops its kernel before the actor is closed.
 */
#include "session_fixture.hpp"

#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarvo::kernel::testing {

using namespace std::chrono_literals;

void RecordingSink::emit(KernelFrontendEvent event) { recorded_.add(std::move(event)); }

// Each entry has the form NAME=value. The old value is saved before it is replaced, for the
// destructor to restore. setenv acts on the whole process, so other threads must not read the
// environment meanwhile.
IsolatedHome::IsolatedHome() {
    for (const auto& entry : isolated_environment(dir_.path())) {
        auto equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        // These two keep the values the test process was started with.
        if (name == "PATH" || name == "LANG") continue;
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

IsolatedHome::~IsolatedHome() {
    for (const auto& [name, value] : saved_) {
        // A variable that was unset before is removed again, as an empty value would not be the
        // same as none.
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

KernelLaunchSpec python_kernel(std::optional<std::string> spec_dir) {
    return KernelLaunchSpec{"python3",
                            "Python 3 (ipykernel)",
                            "python",
                            {system_python, "-m", "ipykernel_launcher", "-f", "{connection_file}"},
                            std::move(spec_dir)};
}

KernelLaunchSpec fake_kernel(const std::string& mode) {
    return KernelLaunchSpec{"fake",
                            "Fake",
                            "python",
                            {system_python, test_source("fake_kernel.py").string(), mode, "{connection_file}"},
                            std::nullopt};
}

// The actor's initializer uses runtime_ and sink_, so the class must declare both ahead of actor_.
SessionUnderTest::SessionUnderTest(KernelLaunchSpec kernel, std::string notebook_path, ConnectDeadlines deadlines,
                                   std::shared_ptr<runtime::ChildGroups> launches)
    : actor_(std::make_shared<KernelActor>(runtime_.executor(), std::move(kernel), std::move(notebook_path), nullptr,
                                           sink_, deadlines, std::move(launches))) {}

SessionUnderTest::~SessionUnderTest() {
    // Whatever the test left behind is stopped, so no kernel outlives it.
    try {
        // A KernelError from the stop is dropped, so that close() runs whether or not there was a
        // kernel to stop.
        ask<Done>(stop_request());
    } catch (const KernelError&) {
    }
    actor_->close();
}

std::variant<KernelInfo, KernelError> SessionUnderTest::start() {
    try {
        return ask<KernelInfo>(start_request());
    } catch (const KernelError& e) {
        return e;
    }
}

// Returns the error the call is expected to throw. If the call succeeds, the test is marked as
// failed and goes on with a default KernelError; exceptions of other types pass through.
KernelError SessionUnderTest::failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const KernelError& e) {
        return e;
    }
    ADD_FAILURE() << "the request succeeded";
    return {};
}

// The result points into the given event and is valid only as long as that event. It is null for
// other kinds of event and for other cells.
const CellOutput* cell_output_of(const KernelFrontendEvent& event, std::string_view cell_id) {
    const auto* cell = std::get_if<CellOutputEvent>(&event);
    return cell && cell->cell_id == cell_id ? &cell->output : nullptr;
}

namespace {

// One line per event, long texts cut, for a failure message.
std::string describe_events(const std::vector<KernelFrontendEvent>& events, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < events.size(); ++i) {
        std::string line = wire::to_json(events[i]);
        if (line.size() > 300) {
            line.resize(300);
            line.append("...");
        }
        text.append(std::to_string(i)).append(": ").append(line).append("\n");
    }
    return text;
}

}  // namespace

std::vector<KernelFrontendEvent> SessionUnderTest::wait_cell(const std::string& cell_id, std::size_t from,
                                                             std::chrono::milliseconds patience) {
    // The execute_reply (shell) and the idle status that follows the cell's outputs (iopub) may come
    // in either order; a cell that ran is done when both have. A cell the kernel aborted announces
    // no input and has no outputs: its reply alone ends it.
    bool replied = false, aborted = false, saw_output = false, idle = false;
    std::size_t next = from;
    while (!(replied && (idle || aborted))) {
        // The predicate accepts everything, so this takes the next event in order. Patience limits
        // the wait for one event, not for the whole cell.
        auto index = sink_->wait_for([](const KernelFrontendEvent&) { return true; }, next, patience);
        if (!index) {
            ADD_FAILURE() << "cell " << cell_id << " did not finish (reply " << replied << ", output " << saw_output
                          << ", idle " << idle << "); events since the wait began:\n"
                          << describe_events(sink_->events(), from);
            // After a timeout the caller still gets the cell's events recorded so far.
            break;
        }
        next = *index + 1;
        const KernelFrontendEvent event = sink_->event_at(*index);
        if (const CellOutput* output = cell_output_of(event, cell_id)) {
            if (const auto* reply = std::get_if<ExecuteReplyOutput>(output)) {
                replied = true;
                aborted = reply->status == ExecuteStatus::abort;
            } else {
                saw_output = true;
            }
        } else if (const auto* status = std::get_if<StatusChangedEvent>(&event)) {
            // A status names no cell, so an idle left over from earlier work could be mistaken for
            // this one. It counts only after a non-reply output of this cell, which may be just
            // its input notice. In the order idle, input, stream, idle, reply, the first idle is
            // skipped and the reply ends the wait.
            if (saw_output && status->execution_state == ExecutionState::idle) idle = true;
        }
    }
    std::vector<KernelFrontendEvent> cell_events;
    auto events = sink_->events();
    for (std::size_t i = from; i < events.size(); ++i) {
        if (cell_output_of(events[i], cell_id)) cell_events.push_back(events[i]);
    }
    return cell_events;
}

SessionUnderTest::Execution SessionUnderTest::run_cell(const std::string& cell_id, const std::string& code,
                                                       std::chrono::milliseconds patience) {
    // Noted before the request is sent, because events of the cell may be recorded before ask
    // returns.
    const std::size_t from = sink_->events().size();
    Execution execution;
    execution.msg_id = ask<std::string>(execute_request(cell_id, code));
    execution.events = wait_cell(cell_id, from, patience);
    return execution;
}

}  // namespace zarvo::kernel::testing
