#pragma once
// One command call from the page: its name, its arguments and the single-use responder that
// completes the call.

#include <boost/json/object.hpp>

#include "wire/parse_tree.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zarvo::ipc {

/// Where a host delivers the one answer of a call; the JSON text is the answer's value.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    virtual void answer(bool ok, std::string json) = 0;
};

/// Answers a call exactly once. Move-only; dropping one unanswered answers with an error, so a
/// body that ends abnormally still leaves no call hanging in the page.
class Responder {
public:
    explicit Responder(std::unique_ptr<ResponseSink> sink) : sink_(std::move(sink)) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void ok(std::string json);
    void error(std::string json);
    /// Answers with a plain error text (written as a JSON string).
    void error_text(std::string_view text);
    bool answered() const { return !sink_; }

private:
    std::unique_ptr<ResponseSink> sink_;
};

/// The call's arguments: normally a JSON object from key to value, or raw bytes.
using Payload = std::variant<boost::json::object, std::string>;

class ChannelTransport;

struct Invocation {
    std::string command;
    Payload payload;
    Responder responder;
    /// The calling web view's channels, for channel arguments.
    std::shared_ptr<ChannelTransport> channels;
    /// The object of arguments as the page sent it, when the host has the text: arguments are read
    /// from it, so a record refuses a key given twice and an unsigned number refuses "-0", which
    /// the parsed payload can no longer show. Empty: arguments are read from the payload.
    std::string arguments_text;
    /// The object of arguments already read from that text, when the host parsed it while reading
    /// the call: taken instead of the text, so a large argument is parsed once.
    std::optional<wire::Node> arguments;
};

}  // namespace zarvo::ipc
