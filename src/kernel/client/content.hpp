#pragma once
// Lenient readers of message content members: a missing or mistyped member reads as its empty
// value, so ordinary kernel output never fails a session.

#include "kernel/client/message.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::kernel {

/// The content as an object; an empty object when the content is something else.
const boost::json::object& content_object(const JupyterMessage& message);

/// A text member as a view into the object; empty when missing or not a string.
std::string_view text_view(const boost::json::object& object, std::string_view key);
std::string text_member(const boost::json::object& object, std::string_view key);
bool bool_member(const boost::json::object& object, std::string_view key);
/// The low 32 bits of an integer member; 0 when missing, null or not an integer.
std::uint32_t low32_member(const boost::json::object& object, std::string_view key);
/// The text elements of an array member, in order; other elements are skipped.
std::vector<std::string> text_list_member(const boost::json::object& object, std::string_view key);
/// An object member's members; empty when missing or not an object.
boost::json::object object_member(const boost::json::object& object, std::string_view key);

}  // namespace zarvo::kernel
