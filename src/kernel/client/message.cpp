#include "kernel/client/message.hpp"

#include "kernel/client/content.hpp"
#include "kernel/client/lenient_json.hpp"
#include "wire/uuid.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <future>
#include <system_error>

namespace zarvo::kernel {
namespace {

// Left to us by the protocol; the same in every header this client writes.
constexpr std::string_view client_username = "zarvo";

// From this many signed bytes on, a message is verified on a thread of its own while this one
// parses it: a 20 MiB output costs some 13 ms of HMAC and half as much parsing, which went one
// after the other. Starting the thread costs tens of microseconds, nothing beside either.
constexpr std::size_t verify_beside_parse_from = std::size_t{1} << 20;

boost::json::object decode_object_frame(std::string_view frame, std::string_view what) {
    boost::json::value value;
    try {
        value = parse_lenient_json(frame);
    } catch (const std::exception& error) {
        throw MessageError("undecodable " + std::string(what) + ": " + error.what());
    }
    if (!value.is_object()) throw MessageError(std::string(what) + " is not a JSON object");
    return std::move(value.get_object());
}

}  // namespace

std::string_view msg_type(const JupyterMessage& message) { return text_view(message.header, "msg_type"); }
std::string_view msg_id(const JupyterMessage& message) { return text_view(message.header, "msg_id"); }
std::string_view parent_msg_id(const JupyterMessage& message) { return text_view(message.parent_header, "msg_id"); }

std::string iso8601_now() {
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros % 1000000));
    return text;
}

JupyterMessage new_request_message(std::string_view type, boost::json::object content) {
    JupyterMessage message;
    message.header.reserve(6);
    message.header.emplace("msg_id", wire::random_uuid());
    message.header.emplace("username", client_username);
    message.header.emplace("session", wire::random_uuid());
    message.header.emplace("date", iso8601_now());
    message.header.emplace("msg_type", type);
    message.header.emplace("version", protocol_version);
    message.content = std::move(content);
    return message;
}

std::vector<std::string> encode_message(const JupyterMessage& message, const Authentication& auth) {
    std::string header = boost::json::serialize(message.header);
    std::string parent = boost::json::serialize(message.parent_header);
    std::string metadata = boost::json::serialize(message.metadata);
    std::string content = boost::json::serialize(message.content);
    std::vector<std::string> frames;
    frames.reserve(message.identities.size() + 6 + message.buffers.size());
    frames.insert(frames.end(), message.identities.begin(), message.identities.end());
    frames.emplace_back(message_delimiter);
    frames.push_back(auth.sign({header, parent, metadata, content}));
    frames.push_back(std::move(header));
    frames.push_back(std::move(parent));
    frames.push_back(std::move(metadata));
    frames.push_back(std::move(content));
    frames.insert(frames.end(), message.buffers.begin(), message.buffers.end());
    return frames;
}

JupyterMessage decode_message(std::span<const std::string_view> frames, const Authentication& auth) {
    auto delimiter = std::find(frames.begin(), frames.end(), message_delimiter);
    if (delimiter == frames.end()) throw MessageError("missing delimiter frame <IDS|MSG>");
    auto rest = std::span<const std::string_view>(delimiter + 1, frames.end());
    if (rest.size() < 5) {
        throw MessageError(
            "missing frames after <IDS|MSG>: expected signature, header, parent_header, "
            "metadata and content, got " +
            std::to_string(rest.size()));
    }
    const SignedParts parts{rest[1], rest[2], rest[3], rest[4]};
    const auto refuse_signature = [&] {
        throw MessageError(rest[0].empty() ? "missing signature" : "signature mismatch");
    };
    std::future<bool> verified;
    if (rest[1].size() + rest[2].size() + rest[3].size() + rest[4].size() >= verify_beside_parse_from) {
        // What is parsed meanwhile is dropped unless the signature checks out, and a bad signature
        // is what a message that is also unreadable is refused for, as when it was checked first.
        try {
            verified = std::async(std::launch::async, [&] { return auth.verify(rest[0], parts); });
        } catch (const std::system_error&) {
            // No thread to be had: verified here, first, like a small message.
        }
    }
    if (!verified.valid() && !auth.verify(rest[0], parts)) refuse_signature();
    JupyterMessage message;
    try {
        for (auto it = frames.begin(); it != delimiter; ++it) message.identities.emplace_back(*it);
        message.header = decode_object_frame(rest[1], "header");
        message.parent_header = decode_object_frame(rest[2], "parent_header");
        message.metadata = decode_object_frame(rest[3], "metadata");
        try {
            message.content = parse_lenient_json(rest[4]);
        } catch (const std::exception& error) {
            throw MessageError(std::string("undecodable content: ") + error.what());
        }
    } catch (...) {
        if (verified.valid() && !verified.get()) refuse_signature();
        throw;
    }
    if (verified.valid() && !verified.get()) refuse_signature();
    for (std::size_t i = 5; i < rest.size(); ++i) message.buffers.emplace_back(rest[i]);
    return message;
}

}  // namespace zarvo::kernel
