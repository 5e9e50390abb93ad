/*
 * Looks members up by key and checks the JSON kind before reading, so a typed getter is not called
 * on the wrong kind. text_view borrows from the object it reads, while text_member and the list
 * and object readers return copies.
 */
#include "kernel/client/content.hpp"

namespace zarvo::kernel {

const boost::json::object& content_object(const JupyterMessage& message) {
    // Static because a reference is returned: the fallback has to outlive the call.
    static const boost::json::object empty;
    const auto* object = message.content.if_object();
    return object ? *object : empty;
}

std::string_view text_view(const boost::json::object& object, std::string_view key) {
    const boost::json::value* value = object.if_contains(key);
    if (!value || !value->is_string()) return {};
    // Points into the object's string, so the view is valid only while that string lives
    // unchanged.
    return value->get_string();
}

std::string text_member(const boost::json::object& object, std::string_view key) {
    return std::string(text_view(object, key));
}

bool bool_member(const boost::json::object& object, std::string_view key) {
    const boost::json::value* value = object.if_contains(key);
    return value && value->is_bool() && value->get_bool();
}

std::uint32_t low32_member(const boost::json::object& object, std::string_view key) {
    const boost::json::value* value = object.if_contains(key);
    if (!value) return 0;
    // The cast wraps modulo 2^32: -1 reads as 4294967295, and 4294967297 reads as 1.
    if (value->is_int64()) return static_cast<std::uint32_t>(value->get_int64());
    if (value->is_uint64()) return static_cast<std::uint32_t>(value->get_uint64());
    return 0;
}

std::vector<std::string> text_list_member(const boost::json::object& object, std::string_view key) {
    std::vector<std::string> texts;
    const boost::json::value* value = object.if_contains(key);
    if (!value || !value->is_array()) return texts;
    // An upper bound, since skipped elements are counted too.
    texts.reserve(value->get_array().size());
    for (const auto& element : value->get_array()) {
        if (element.is_string()) texts.emplace_back(element.get_string());
    }
    return texts;
}

boost::json::object object_member(const boost::json::object& object, std::string_view key) {
    const boost::json::value* value = object.if_contains(key);
    if (!value || !value->is_object()) return {};
    return value->get_object();
}

}  // namespace zarvo::kernel
