#pragma once
// Keeps the order of the file plug-in's calls on one path although they run on the blocking pool:
// a call takes its turn on every path it names as it arrives, and starts once each earlier call
// naming one of those paths has ended. Calls on other paths pass each other freely, so a large save
// never holds a cheap call elsewhere.
//
//   FileCallOrder::Turn turn = order.enter({path});          // on the receiving thread
//   co_await turn.wait();                                    // later, in the call's task
//   co_await runtime.spawn_blocking(work);                   // the turn ends with `turn`

#include "runtime/reply_slot.hpp"

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo::host {

class FileCallOrder {
    struct Waiter;
    struct Queues;

public:
    FileCallOrder();

    /// One call's place in line on its paths; ending it (destroying it) lets the next calls go.
    class Turn {
    public:
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) noexcept = delete;
        Turn(const Turn&) = delete;
        ~Turn();

        /// Completes once every earlier call on one of this call's paths has ended.
        boost::asio::awaitable<void> wait();

    private:
        friend class FileCallOrder;
        Turn(std::shared_ptr<Queues> queues, std::shared_ptr<Waiter> waiter, runtime::ReplyReceiver<bool> go)
            : queues_(std::move(queues)), waiter_(std::move(waiter)), go_(std::move(go)) {}

        std::shared_ptr<Queues> queues_;
        std::shared_ptr<Waiter> waiter_;
        std::optional<runtime::ReplyReceiver<bool>> go_;
    };

    /// Takes a turn on `paths` (a path named twice counts once), behind every call already in line.
    Turn enter(std::vector<std::string> paths);

private:
    std::shared_ptr<Queues> queues_;
};

}  // namespace zarvo::host
