/*
 * Translates one decoded kernel message into at most one frontend event, and keeps the table that
 * leads from a request's message id to its cell. kernel_event_for_message tries the kinds in a
 * fixed order: status, outputs, execute input and reply, comm traffic, then unhandled. The helpers
 * for outputs and comms answer nullopt for a type that is not theirs, which passes the message on
 * to the next kind. They move large members out of the content, so a message is used up by its
 * translation.
 */
#include "kernel/lifecycle/routing.hpp"

#include "kernel/client/content.hpp"
#include "kernel/client/requests.hpp"
#include "wire/base64.hpp"

#include <mutex>

namespace zarvo::kernel {
namespace {

// Frames are raw bytes that need not be valid text, so each is carried as base64, in the order
// received.
std::vector<std::string> encoded_buffers(const JupyterMessage& message) {
    std::vector<std::string> buffers;
    buffers.reserve(message.buffers.size());
    for (const auto& frame : message.buffers) buffers.push_back(wire::base64_encode(frame));
    return buffers;
}

// Moves a member out of the content so a large bundle is not copied on its way to the frontend.
JsonMap take_object(boost::json::object& content, std::string_view key) {
    // A missing member, or one that is not an object, gives an empty map. The move leaves the key
    // in place with its object emptied, so a key can be taken only once per message.
    auto it = content.find(key);
    if (it == content.end() || !it->value().is_object()) return {};
    return json_object_to_map(std::move(it->value().get_object()));
}

// Looks for transient.display_id; a missing level or a value of another type means the display has
// no id and is no failure.
std::optional<std::string> display_id(const boost::json::object& content) {
    const boost::json::value* transient = content.if_contains("transient");
    if (!transient || !transient->is_object()) return std::nullopt;
    const boost::json::value* id = transient->get_object().if_contains("display_id");
    if (!id || !id->is_string()) return std::nullopt;
    return std::string(id->get_string());
}

std::optional<CellOutput> output_for(std::string_view type, boost::json::object& content) {
    if (type == "stream") {
        // Any name but "stderr" counts as standard output.
        StreamName name = text_member(content, "name") == "stderr" ? StreamName::stderr_ : StreamName::stdout_;
        return StreamOutput{name, text_member(content, "text")};
    }
    if (type == "execute_result") {
        return ExecuteResultOutput{low32_member(content, "execution_count"), take_object(content, "data"),
                                   take_object(content, "metadata")};
    }
    // Both types give the same output; the last field tells an update of an earlier display from a
    // new one.
    if (type == "display_data" || type == "update_display_data") {
        auto id = display_id(content);
        return DisplayDataOutput{take_object(content, "data"), take_object(content, "metadata"), std::move(id),
                                 type == "update_display_data"};
    }
    if (type == "error") {
        return ErrorOutput{text_member(content, "ename"), text_member(content, "evalue"),
                           text_list_member(content, "traceback")};
    }
    // Clearing counts as an output, so it takes the same path as the outputs around it and keeps
    // its place among them.
    if (type == "clear_output") return ClearOutput{bool_member(content, "wait")};
    return std::nullopt;
}

std::optional<CommEvent> comm_for(std::string_view type, boost::json::object& content, const JupyterMessage& message) {
    if (type == "comm_open") {
        return CommOpen{text_member(content, "comm_id"), text_member(content, "target_name"),
                        take_object(content, "data"), encoded_buffers(message)};
    }
    if (type == "comm_msg") {
        return CommMsg{text_member(content, "comm_id"), take_object(content, "data"), encoded_buffers(message)};
    }
    if (type == "comm_close") return CommClose{text_member(content, "comm_id"), take_object(content, "data")};
    return std::nullopt;
}

}  // namespace

ExecutionState execution_state_from_kernel(std::string_view status) {
    if (status == "starting") return ExecutionState::starting;
    if (status == "busy") return ExecutionState::busy;
    if (status == "restarting" || status == "autorestarting") return ExecutionState::restarting;
    if (status == "terminating" || status == "dead") return ExecutionState::dead;
    return ExecutionState::idle;
}

ExecuteStatus execute_status_from_reply(std::string_view status) {
    if (status == "ok") return ExecuteStatus::ok;
    if (status == "aborted") return ExecuteStatus::abort;
    return ExecuteStatus::error;
}

std::optional<KernelFrontendEvent> route_output_event(std::string_view session_id, std::string_view cell_id,
                                                      std::string_view parent_msg_id, CellOutput output) {
    // The cell wins when both ids are known. With no cell and parent "m1" the output becomes a
    // capture under "m1".
    if (!cell_id.empty()) {
        return CellOutputEvent{std::string(session_id), std::string(cell_id), std::string(parent_msg_id),
                               std::move(output)};
    }
    if (!parent_msg_id.empty()) {
        return OutputCaptureEvent{std::string(session_id), std::string(parent_msg_id), std::move(output)};
    }
    return std::nullopt;
}

std::optional<KernelFrontendEvent> kernel_event_for_message(JupyterMessage message, std::string_view session_id,
                                                            std::string_view cell_id) {
    const std::string type(msg_type(message));
    const std::string parent(parent_msg_id(message));
    // Stands in for content that is not an object, so the helpers below need no check of their
    // own. It is declared at function level because the reference must stay valid to the end.
    boost::json::object empty;
    boost::json::object& content = message.content.is_object() ? message.content.get_object() : empty;

    if (type == "status") {
        return StatusChangedEvent{std::string(session_id),
                                  execution_state_from_kernel(text_member(content, "execution_state"))};
    }
    // For other types the content is still untouched here, so the later branches see it whole. An
    // output with neither cell nor parent ends here as nullopt and is not reported as unhandled.
    if (auto output = output_for(type, content)) {
        return route_output_event(session_id, cell_id, parent, std::move(*output));
    }
    if (type == "execute_input" || type == "execute_reply") {
        // Unlike outputs, these are not captured for a request without a cell: they are dropped.
        if (cell_id.empty()) return std::nullopt;
        CellOutput output =
            type == "execute_input"
                ? CellOutput(ExecuteInputOutput{text_member(content, "code"), low32_member(content, "execution_count")})
                : CellOutput(ExecuteReplyOutput{execute_status_from_reply(text_member(content, "status")),
                                                low32_member(content, "execution_count")});
        return CellOutputEvent{std::string(session_id), std::string(cell_id), parent, std::move(output)};
    }
    if (auto comm = comm_for(type, content, message)) {
        return CommMessageEvent{std::string(session_id), std::move(*comm)};
    }
    // The channel can be fixed as iopub: of the shell replies the listener routes only
    // execute_reply here, and that type has returned above. The event carries the type but null in
    // place of the content.
    return UnhandledMessageEvent{std::string(session_id), JupyterChannel::iopub, type, nullptr};
}

void CellRoutes::insert(std::string msg_id, std::string cell_id) {
    // An id inserted twice keeps the later cell. Entries stay as long as the table does, so output
    // that arrives after the execute_reply still finds its cell.
    std::unique_lock lock(mutex_);
    cells_.insert_or_assign(std::move(msg_id), std::move(cell_id));
}

// Gives back a copy, because the shared lock ends with the call and a later insert may overwrite
// the stored text.
std::string CellRoutes::find(std::string_view msg_id) const {
    std::shared_lock lock(mutex_);
    auto it = cells_.find(std::string(msg_id));
    return it == cells_.end() ? std::string() : it->second;
}

std::string cell_id_for_parent(const CellRoutes& routes, const JupyterMessage& message) {
    return routes.find(parent_msg_id(message));
}

}  // namespace zarvo::kernel
