/*
 * Models the life of a comm as three plain value structs, joins them in one variant and describes
 * their wire form. The type held in the variant decides the "type" tag, so the structs carry no
 * kind member of their own. The Wire specializations pair wire names with member pointers, which
 * means a new member stays out of the described record until it is listed there too.
 */
#pragma once
// The comm messages a kernel and the frontend exchange (widgets and other kernel-side objects).

#include "kernel/types/json_map.hpp"
#include "wire/descriptor.hpp"

#include <string>
#include <variant>
#include <vector>

namespace zarvo::kernel {

// An aggregate whose first two members are both strings: swapping comm_id and target_name in a
// brace initializer still compiles.
struct CommOpen {
    std::string comm_id;
    std::string target_name;
    JsonMap data;
    /// Binary frames of the message as standard base64, in frame order.
    std::vector<std::string> buffers;
    bool operator==(const CommOpen&) const = default;
};

struct CommMsg {
    std::string comm_id;
    JsonMap data;
    std::vector<std::string> buffers;
    bool operator==(const CommMsg&) const = default;
};

// Carries no buffers, unlike the other two messages, so a generic visitor over CommEvent can't
// read that member from whatever it is given.
struct CommClose {
    std::string comm_id;
    JsonMap data;
    bool operator==(const CommClose&) const = default;
};

/// One comm message of a kernel ("open", "msg", "close" on the wire).
using CommEvent = std::variant<CommOpen, CommMsg, CommClose>;

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::CommOpen> {
    static constexpr auto describe() {
        using C = kernel::CommOpen;
        return record<C>("Open", "", field("comm_id", &C::comm_id), field("target_name", &C::target_name),
                         field("data", &C::data),
                         field("buffers", &C::buffers,
                               " Binary buffers that rode alongside the message as separate ZMQ frames\n"
                               " (base64-encoded). Positionally aligned with `data.buffer_paths`; the\n"
                               " frontend places `buffers[i]` at `buffer_paths[i]` in the widget state."));
    }
};

template <>
struct Wire<kernel::CommMsg> {
    static constexpr auto describe() {
        using C = kernel::CommMsg;
        return record<C>("Msg", "", field("comm_id", &C::comm_id), field("data", &C::data),
                         field("buffers", &C::buffers, " See `Open::buffers`."));
    }
};

template <>
struct Wire<kernel::CommClose> {
    static constexpr auto describe() {
        using C = kernel::CommClose;
        return record<C>("Close", "", field("comm_id", &C::comm_id), field("data", &C::data));
    }
};

template <>
struct Wire<kernel::CommEvent> {
    static constexpr auto describe() {
        using namespace kernel;
        // The tag follows from the held type: a variant holding CommMsg is described with "type"
        // set to "msg".
        return tagged_union<CommEvent>("CommEvent", "type", "", alternative<CommOpen>("open"),
                                       alternative<CommMsg>("msg"), alternative<CommClose>("close"));
    }
};

}  // namespace zarvo::wire
