#pragma once
// The requests a session actor takes, each but ConnectionLost with the one-shot slot it answers.

#include "kernel/types/errors.hpp"
#include "kernel/types/replies.hpp"
#include "runtime/reply_slot.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace zarvo::kernel {

/// The success of a request that answers nothing else.
struct Done {};

/// What a request's handler puts into its slot: the value, or the failure record.
template <class T>
using Answer = std::variant<T, KernelError>;

template <class T>
using AnswerSlot = runtime::ReplySender<Answer<T>>;

struct StartRequest {
    AnswerSlot<KernelInfo> reply;
};
struct StopRequest {
    AnswerSlot<Done> reply;
};
struct RestartRequest {
    AnswerSlot<Done> reply;
};
/// Put by a listener whose channel ended; carries the generation of the runtime it belonged to, so
/// a notice from a runtime already replaced by a restart is recognised as stale.
struct ConnectionLostRequest {
    std::uint64_t generation = 0;
};
struct ExecuteRequest {
    std::string cell_id;
    std::string code;
    AnswerSlot<std::string> reply;
};
struct CompleteRequest {
    std::string code;
    std::uint32_t cursor_pos = 0;
    AnswerSlot<CompleteResult> reply;
};
struct InspectRequest {
    std::string code;
    std::uint32_t cursor_pos = 0;
    std::uint32_t detail_level = 0;
    AnswerSlot<InspectResult> reply;
};
struct CommMsgRequest {
    std::string comm_id;
    std::map<std::string, boost::json::value> data;
    AnswerSlot<Done> reply;
};
struct InterruptRequest {
    AnswerSlot<Done> reply;
};
struct InfoRequest {
    AnswerSlot<std::optional<KernelInfo>> reply;
};

using KernelRequest = std::variant<StartRequest, StopRequest, RestartRequest, ConnectionLostRequest, ExecuteRequest,
                                   CompleteRequest, InspectRequest, CommMsgRequest, InterruptRequest, InfoRequest>;

}  // namespace zarvo::kernel
