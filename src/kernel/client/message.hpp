#pragma once
// One Jupyter message and its multipart wire form: routing identities, the "<IDS|MSG>" delimiter,
// the signature, the header, parent_header, metadata and content JSON frames, then the buffers.

#include "kernel/client/auth.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::kernel {

/// The frame that separates routing identities from the signed message.
inline constexpr std::string_view message_delimiter = "<IDS|MSG>";

/// The messaging protocol version every request announces.
inline constexpr std::string_view protocol_version = "5.3";

struct JupyterMessage {
    std::vector<std::string> identities;
    boost::json::object header;
    boost::json::object parent_header;
    boost::json::object metadata;
    boost::json::value content;
    std::vector<std::string> buffers;
};

/// The header's msg_type, msg_id and the parent header's msg_id; empty text when absent.
std::string_view msg_type(const JupyterMessage& message);
std::string_view msg_id(const JupyterMessage& message);
std::string_view parent_msg_id(const JupyterMessage& message);

/// A request from this client: fresh msg_id and header session, the current UTC time, protocol
/// 5.3, empty parent header and metadata. Header members in the order msg_id, username, session,
/// date, msg_type, version.
JupyterMessage new_request_message(std::string_view msg_type, boost::json::object content);

/// The current UTC time as ISO 8601 with microseconds and a "Z" suffix.
std::string iso8601_now();

/// A frame sequence the connection refuses: missing delimiter, missing frames, a signature that
/// does not match, or a JSON frame that cannot be decoded.
class MessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The frames of a message, signed by auth.
std::vector<std::string> encode_message(const JupyterMessage& message, const Authentication& auth);

/// Verifies and decodes received frames. The frame layout and the signature are checked strictly;
/// the JSON is read leniently (bad UTF-8 becomes U+FFFD). Throws MessageError.
JupyterMessage decode_message(std::span<const std::string_view> frames, const Authentication& auth);

}  // namespace zarvo::kernel
