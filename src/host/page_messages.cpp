#include "host/page_messages.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "wire/parse_tree.hpp"
#include "wire/request_fields.hpp"

namespace zarvo::host {

std::string answer_message(std::string_view id_json, bool ok, std::string_view value_json) {
    return "{\"id\":" + std::string(id_json) + (ok ? ",\"ok\":" : ",\"err\":") + std::string(value_json) + "}";
}

std::string channel_message(std::uint32_t channel, std::uint64_t index, std::string_view json) {
    return "{\"channel\":" + std::to_string(channel) + ",\"index\":" + std::to_string(index) +
           ",\"message\":" + std::string(json) + "}";
}

std::string channel_end_message(std::uint32_t channel, std::uint64_t count) {
    return "{\"channel\":" + std::to_string(channel) + ",\"end\":" + std::to_string(count) + "}";
}

namespace {

boost::json::parse_options request_options() {
    boost::json::parse_options options;
    options.max_depth = wire::max_nesting_depth + 1;  // the request's own object holds the arguments
    return options;
}

// The usual call, with an object of arguments, read with its arguments parsed once: into the tree
// the command reads them from, the rest of the line checked with them left out. None when the line
// is anything else, or wrong in any way: the full reading then answers it as it always has.
std::optional<PageRequest> read_arguments_once(std::string_view text, const wire::RequestFields& fields,
                                               const std::string& id_json) {
    if (!fields.args || !fields.args->starts_with('{')) return std::nullopt;
    const auto at = static_cast<std::size_t>(fields.args->data() - text.data());
    std::string envelope;
    envelope.reserve(text.size() - fields.args->size() + 2);
    envelope.append(text.substr(0, at)).append("{}").append(text.substr(at + fields.args->size()));
    boost::system::error_code ec;
    const boost::json::value request = boost::json::parse(envelope, ec, {}, request_options());
    const boost::json::object* object = ec ? nullptr : request.if_object();
    const boost::json::value* cmd = object ? object->if_contains("cmd") : nullptr;
    const boost::json::value* args = object ? object->if_contains("args") : nullptr;
    // Arguments named twice leave another member than the scanned one in the envelope.
    if (!cmd || !cmd->is_string() || !args || !args->is_object() || !args->get_object().empty()) return std::nullopt;
    PageRequest request_read{id_json, std::string(cmd->get_string()), boost::json::object(), {}, {}};
    try {
        request_read.arguments = wire::parse_text(*fields.args, wire::Positions::skip);
    } catch (const wire::ReadError&) {
        return std::nullopt;
    }
    return request_read;
}

}  // namespace

std::optional<PageRequest> parse_page_request(std::string_view text, std::string& error, std::string& id_json) {
    // The id is found first and echoed as the exact text sent, so that whatever is wrong with the
    // rest of the line is answered to that call, and an id no double holds ("1e400") comes back
    // as it went out.
    const wire::RequestFields fields = wire::scan_request_fields(text);
    id_json = fields.id ? std::string(*fields.id) : "null";
    if (auto request = read_arguments_once(text, fields, id_json)) return request;
    const boost::json::parse_options options = request_options();
    boost::system::error_code ec;
    boost::json::value request = boost::json::parse(text, ec, {}, options);
    boost::json::object* object = ec ? nullptr : request.if_object();
    const boost::json::value* cmd = object ? object->if_contains("cmd") : nullptr;
    boost::json::value* args = object ? object->if_contains("args") : nullptr;
    if (ec == boost::json::error::too_deep) {
        error = "the arguments nest deeper than " + std::to_string(wire::max_nesting_depth) + " levels";
        return std::nullopt;
    }
    if (!cmd || !cmd->is_string() || (args && !args->is_object() && !args->is_string())) {
        error = ec ? ec.message() : "expected an object with \"id\", \"cmd\" and \"args\"";
        return std::nullopt;
    }
    PageRequest request_read{id_json, std::string(cmd->get_string()), boost::json::object(), {}, {}};
    // A string stands for a raw-bytes payload.
    if (args && args->is_object()) {
        // Taken through `args` itself: looking the key up again with [] first makes room for a new
        // one, which may move every member of the object, the one `args` points to among them.
        request_read.payload = std::move(args->as_object());
        if (fields.args) request_read.arguments_text = std::string(*fields.args);
    }
    if (args && args->is_string()) request_read.payload = std::string(args->get_string());
    return request_read;
}

ipc::Invocation PageRequest::invocation(ipc::Responder responder, std::shared_ptr<ipc::ChannelTransport> channels) && {
    return ipc::Invocation{std::move(command),  std::move(payload),        std::move(responder),
                           std::move(channels), std::move(arguments_text), std::move(arguments)};
}

namespace {

/// Whether a queued text is an application event rather than an answer or a channel message.
bool is_event(std::string_view message) { return message.starts_with("{\"event\":"); }

}  // namespace

bool OutboundQueue::push(std::string message, std::uint64_t load) {
    std::lock_guard guard(lock_);
    if (load != load_ && !is_event(message)) return false;
    pending_.push_back(std::move(message));
    if (scheduled_) return false;
    scheduled_ = true;
    return true;
}

bool OutboundQueue::push_all(std::vector<std::string> messages, std::uint64_t load) {
    std::lock_guard guard(lock_);
    for (auto& message : messages) {
        if (load == load_ || is_event(message)) pending_.push_back(std::move(message));
    }
    if (scheduled_ || pending_.empty()) return false;
    scheduled_ = true;
    return true;
}

bool OutboundQueue::serves(std::uint64_t load) {
    std::lock_guard guard(lock_);
    return load == load_;
}

void OutboundQueue::begin_load(std::uint64_t load) {
    std::lock_guard guard(lock_);
    if (load == load_) return;
    load_ = load;
    std::erase_if(pending_, [](const std::string& message) { return !is_event(message); });
}

std::string OutboundQueue::take_batch() {
    std::vector<std::string> taken;
    std::size_t size = 2;
    {
        std::lock_guard guard(lock_);
        if (pending_.empty()) {
            scheduled_ = false;
            return {};
        }
        // What stays queued goes out with the next batch: the flusher comes back once this one
        // is written.
        while (!pending_.empty() && (taken.empty() || size + pending_.front().size() + 1 <= batch_text_max)) {
            size += pending_.front().size() + 1;
            taken.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
    }
    std::string batch;
    batch.reserve(size);
    batch += '[';
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (i) batch += ',';
        batch += taken[i];
    }
    batch += ']';
    return batch;
}

namespace {

class QueueSink : public ipc::ResponseSink {
public:
    QueueSink(std::shared_ptr<QueueTransport> transport, std::string id)
        : transport_(std::move(transport)), id_(std::move(id)) {}
    void answer(bool ok, std::string json) override { transport_->post(answer_message(id_, ok, json)); }

private:
    std::shared_ptr<QueueTransport> transport_;
    std::string id_;
};

}  // namespace

void QueueTransport::post(std::string message) {
    if (closed()) return;
    if (ipc::DeliveryBatch::open() && ipc::DeliveryBatch::hold(shared_from_this(), message)) return;
    if (queue_->push(std::move(message), load_)) wake();
}

void QueueTransport::post_held(std::vector<std::string> messages) {
    if (closed()) return;
    if (queue_->push_all(std::move(messages), load_)) wake();
}

void QueueTransport::wake() {
    std::lock_guard guard(wake_lock_);
    if (wake_) wake_(target_);
}

std::unique_ptr<ipc::ResponseSink> QueueTransport::sink(std::string id_json) {
    return std::make_unique<QueueSink>(shared_from_this(), std::move(id_json));
}

bool QueueTransport::send(std::uint32_t channel, std::uint64_t index, std::string json) {
    if (closed() || !queue_->serves(load_)) return false;
    post(channel_message(channel, index, json));
    return true;
}

void QueueTransport::end(std::uint32_t channel, std::uint64_t count) { post(channel_end_message(channel, count)); }

bool QueueTransport::closed() {
    std::lock_guard guard(wake_lock_);
    return !wake_;
}

void QueueTransport::close() {
    std::lock_guard guard(wake_lock_);
    wake_ = nullptr;
}

}  // namespace zarvo::host
