/*
 * Builds the JSON contents of outgoing requests and turns received reply contents into result
 * records. The builders rely on boost::json::object keeping insertion order, so the sequence of
 * emplace calls is the order of members on the wire. Strings are copied into the object, so a
 * returned content does not depend on the caller's text staying alive.
 */
#include "kernel/client/requests.hpp"

#include "kernel/client/content.hpp"

namespace zarvo::kernel {

boost::json::object execute_request_content(std::string_view code) {
    boost::json::object content;
    content.reserve(6);
    content.emplace("code", code);
    // In the Jupyter protocol a silent execution is not stored in history, so store_history only
    // has effect while this is false.
    content.emplace("silent", false);
    content.emplace("store_history", true);
    content.emplace("user_expressions", boost::json::object());
    // Tells the kernel that it may not ask this client for input while the code runs.
    content.emplace("allow_stdin", false);
    content.emplace("stop_on_error", true);
    return content;
}

boost::json::object complete_request_content(std::string_view code, std::uint32_t cursor_pos) {
    boost::json::object content;
    // The position goes out as given, without a check against the length of the code.
    content.emplace("code", code);
    content.emplace("cursor_pos", cursor_pos);
    return content;
}

boost::json::object inspect_request_content(std::string_view code, std::uint32_t cursor_pos,
                                            std::uint32_t detail_level) {
    boost::json::object content;
    content.emplace("code", code);
    content.emplace("cursor_pos", cursor_pos);
    content.emplace("detail_level", detail_level);
    return content;
}

boost::json::object comm_msg_content(std::string_view comm_id, const std::map<std::string, boost::json::value>& data) {
    boost::json::object members;
    members.reserve(data.size());
    for (const auto& [name, value] : data) members.emplace(name, value);  // std::map: byte order
    boost::json::object content;
    content.emplace("comm_id", comm_id);
    content.emplace("data", std::move(members));
    return content;
}

boost::json::object shutdown_request_content() {
    boost::json::object content;
    // False announces a final shutdown, as opposed to one that precedes a restart.
    content.emplace("restart", false);
    return content;
}

boost::json::object empty_content() { return {}; }

JsonMap json_object_to_map(const boost::json::value& bundle) {
    // The source is const, so its members cannot be moved out; the explicit copy is a temporary,
    // which selects the overload below that consumes its argument.
    if (const auto* object = bundle.if_object()) return json_object_to_map(boost::json::object(*object));
    return {};
}

JsonMap json_object_to_map(boost::json::object&& bundle) {
    JsonMap map;
    // Values move with the object's own storage, so a large bundle is not copied on its way out.
    for (auto& member : bundle) map.emplace(std::string(member.key()), std::move(member.value()));
    return map;
}

CompleteResult complete_result_from_reply(const JupyterMessage& reply) {
    const boost::json::object& content = content_object(reply);
    return CompleteResult{text_list_member(content, "matches"), low32_member(content, "cursor_start"),
                          low32_member(content, "cursor_end")};
}

InspectResult inspect_result_from_reply(const JupyterMessage& reply) {
    const boost::json::object& content = content_object(reply);
    const boost::json::value* data = content.if_contains("data");
    // A reply without data gives an empty map, and so does one whose data is not an object,
    // through json_object_to_map.
    return InspectResult{bool_member(content, "found"), data ? json_object_to_map(*data) : JsonMap{}};
}

}  // namespace zarvo::kernel
