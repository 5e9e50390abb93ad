#pragma once
// The contents of the requests this client sends, members in the order they are written, and the
// readers of the replies it waits for.

#include "kernel/client/message.hpp"
#include "kernel/types/json_map.hpp"
#include "kernel/types/replies.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <string_view>

namespace zarvo::kernel {

/// The completion and inspection reply deadline.
inline constexpr std::chrono::seconds shell_reply_timeout{10};

/// code, silent false, store_history true, user_expressions {}, allow_stdin false, stop_on_error true.
boost::json::object execute_request_content(std::string_view code);
boost::json::object complete_request_content(std::string_view code, std::uint32_t cursor_pos);
boost::json::object inspect_request_content(std::string_view code, std::uint32_t cursor_pos,
                                            std::uint32_t detail_level);
/// comm_id, then data with its members in ascending byte order of their names.
boost::json::object comm_msg_content(std::string_view comm_id, const std::map<std::string, boost::json::value>& data);
boost::json::object shutdown_request_content();
/// kernel_info_request and interrupt_request carry an empty object.
boost::json::object empty_content();

/// The bundle's members, or an empty map when the value is not a JSON object.
JsonMap json_object_to_map(const boost::json::value& bundle);
/// The same for an object taken over whole.
JsonMap json_object_to_map(boost::json::object&& bundle);

/// A complete_reply's matches and cursors (the low 32 bits of each cursor).
CompleteResult complete_result_from_reply(const JupyterMessage& reply);
/// An inspect_reply's found flag and data bundle.
InspectResult inspect_result_from_reply(const JupyterMessage& reply);

}  // namespace zarvo::kernel
