#pragma once
// The messages between the page and the core, the same JSON for every host:
//   page -> core: {"id":N,"cmd":"name","args":{...}}   (channel arguments as "__CHANNEL__:K")
//   core -> page: {"id":N,"ok":value} | {"id":N,"err":value} | {"event":"name","payload":value}
//                 | {"channel":K,"index":I,"message":value} | {"channel":K,"end":count}
// The window and browser hosts carry core -> page messages in batches: one JSON array text per
// delivery, its messages in send order.

#include "ipc/delivery_batch.hpp"
#include "ipc/frontend_channel.hpp"
#include "ipc/invocation.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::host {

std::string answer_message(std::string_view id_json, bool ok, std::string_view value_json);
std::string channel_message(std::uint32_t channel, std::uint64_t index, std::string_view json);
std::string channel_end_message(std::uint32_t channel, std::uint64_t count);

/// One call read from the page.
struct PageRequest {
    std::string id_json;  ///< the call's id, the exact JSON text sent ("null" when missing)
    std::string command;
    ipc::Payload payload;
    std::string arguments_text;           ///< see ipc::Invocation::arguments_text
    std::optional<wire::Node> arguments;  ///< see ipc::Invocation::arguments

    /// The call for the dispatcher, answered through `responder`.
    ipc::Invocation invocation(ipc::Responder responder, std::shared_ptr<ipc::ChannelTransport> channels) &&;
};

/// Reads one request; on failure gives the error text and, in `id_json`, the id if one was read.
/// The id is read before anything else is judged, so an over-deep, malformed or half-sent line is
/// still answered to its call; arguments may nest wire::max_nesting_depth levels deep.
std::optional<PageRequest> parse_page_request(std::string_view text, std::string& error, std::string& id_json);

/// The most message text one batch holds (a single larger message goes alone). The page parses
/// and handles a batch in one task, so a flood of events (a shell's output) arrives as a series of
/// bounded batches instead of one that holds the page up while a keystroke waits.
inline constexpr std::size_t batch_text_max = 256 * 1024;

/// The ordered core -> page queue of one page: any thread pushes, the host's flusher takes
/// what is queued in batches, oldest first.
///
/// A view that loads one document after another keeps one queue; each message comes from one of
/// its page loads, numbered from 0. The answers and channel messages of an earlier load name ids
/// the new document may use for other calls, so they are dropped; events are the application's,
/// not a document's, and always go out.
class OutboundQueue {
public:
    /// Queues one message of page load `load`; true when the queue was idle, so the caller
    /// schedules a flush.
    bool push(std::string message, std::uint64_t load = 0);
    /// Queues the messages together, in order, so that no flush takes some without the rest;
    /// true when the queue was idle.
    bool push_all(std::vector<std::string> messages, std::uint64_t load = 0);
    /// Page load `load` begins (a number above every earlier one): what earlier loads queued and
    /// will still post is dropped but for events.
    void begin_load(std::uint64_t load);
    /// Whether `load` is the page load the queue serves now.
    bool serves(std::uint64_t load);
    /// The oldest queued messages, up to batch_text_max of text, as one JSON array text; empty
    /// when nothing is queued (the queue is idle again then).
    std::string take_batch();

private:
    std::mutex lock_;
    std::deque<std::string> pending_;
    bool scheduled_ = false;
    std::uint64_t load_ = 0;
};

/// A response sink and channel transport that write into a page's queue; `wake` is called when
/// the queue needs a flush. What a thread posts inside an ipc::DeliveryBatch is queued when the
/// batch ends, in one piece. One transport serves one page load, so the channels and calls that
/// hold it end with that load.
class QueueTransport : public ipc::ChannelTransport,
                       public ipc::HeldTarget,
                       public std::enable_shared_from_this<QueueTransport> {
public:
    using Wake = void (*)(void* target);
    /// The one load of a queue of its own.
    QueueTransport(Wake wake, void* target) : QueueTransport(std::make_shared<OutboundQueue>(), 0, wake, target) {}
    /// Load `load` of a view's queue, which begins it.
    QueueTransport(std::shared_ptr<OutboundQueue> queue, std::uint64_t load, Wake wake, void* target)
        : queue_(std::move(queue)), load_(load), wake_(wake), target_(target) {
        queue_->begin_load(load_);
    }

    void post(std::string message);
    void post_held(std::vector<std::string> messages) override;
    std::unique_ptr<ipc::ResponseSink> sink(std::string id_json);
    bool send(std::uint32_t channel, std::uint64_t index, std::string json) override;
    void end(std::uint32_t channel, std::uint64_t count) override;
    OutboundQueue& queue() { return *queue_; }
    /// After this the transport drops what it is given (the page is gone).
    void close();

private:
    bool closed();
    void wake();

    std::shared_ptr<OutboundQueue> queue_;
    std::uint64_t load_;
    std::mutex wake_lock_;
    Wake wake_;
    void* target_;
};

}  // namespace zarvo::host
