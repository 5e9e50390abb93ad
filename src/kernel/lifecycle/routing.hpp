#pragma once
// How the kernel's messages become frontend events: status mapping, output routing by the parent
// request's message id, comm traffic, and everything else as unhandled.

#include "kernel/client/message.hpp"
#include "kernel/types/events.hpp"
#include "kernel/types/execution_state.hpp"
#include "kernel/types/outputs.hpp"

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zarvo::kernel {

/// The kernel's status text as a state: busy, idle, starting as named; restarting and
/// autorestarting as restarting; terminating and dead as dead; anything else idle.
ExecutionState execution_state_from_kernel(std::string_view status);

/// An execute_reply's status: ok, error, aborted as abort; anything else is an error.
ExecuteStatus execute_status_from_reply(std::string_view status);

/// A cell_output event when the cell is known, else an output_capture when there is a parent,
/// else nothing (the output is dropped).
std::optional<KernelFrontendEvent> route_output_event(std::string_view session_id, std::string_view cell_id,
                                                      std::string_view parent_msg_id, CellOutput output);

/// The one event a message gives, if any; cell_id is what the routes table gave for its parent.
/// The message is taken by value so large bundles move into the event.
std::optional<KernelFrontendEvent> kernel_event_for_message(JupyterMessage message, std::string_view session_id,
                                                            std::string_view cell_id);

/// Which cell asked for which execute request; written by execute, read by both listeners.
class CellRoutes {
public:
    void insert(std::string msg_id, std::string cell_id);
    /// The cell of the request, or empty text.
    std::string find(std::string_view msg_id) const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::string> cells_;
};

/// The cell of the message's parent request, or empty text.
std::string cell_id_for_parent(const CellRoutes& routes, const JupyterMessage& message);

}  // namespace zarvo::kernel
