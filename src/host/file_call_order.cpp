/*
 * Lines up calls per path and lets each start when it is at the front of all its lines. Entering
 * joins the lines and counts those with someone ahead; destroying a turn leaves them and counts
 * down the calls that move up. Turns share ownership of the lines, so they may outlive the object
 * that issued them.
 */
#include "host/file_call_order.hpp"

#include <algorithm>

namespace zarvo::host {

struct FileCallOrder::Waiter {
    std::vector<std::string> paths;
    /// How many of its paths have an earlier call in line; it goes at zero.
    std::size_t ahead = 0;
    // Held only while the call must wait; taking it out on sending ensures one signal.
    std::optional<runtime::ReplySender<bool>> go;
};

struct FileCallOrder::Queues {
    std::mutex lock;
    std::map<std::string, std::deque<std::shared_ptr<Waiter>>, std::less<>> lines;

    /// Takes `waiter` out of every line; each call that comes to the front of a line is one path
    /// nearer its start. Called under `lock`.
    void leave(const std::shared_ptr<Waiter>& waiter) {
        for (const auto& path : waiter->paths) {
            auto line = lines.find(path);
            if (line == lines.end()) continue;
            auto& queue = line->second;
            auto at = std::find(queue.begin(), queue.end(), waiter);
            if (at == queue.end()) continue;
            const bool was_front = at == queue.begin();
            queue.erase(at);
            if (queue.empty()) {
                lines.erase(line);
            } else if (was_front) {
                // Removing a call from mid-line changes no front, so no count changes.
                const auto& next = queue.front();
                if (--next->ahead == 0 && next->go) std::exchange(next->go, std::nullopt)->send(true);
            }
        }
    }
};

FileCallOrder::FileCallOrder() : queues_(std::make_shared<Queues>()) {}

FileCallOrder::Turn FileCallOrder::enter(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    // A repeated path would make the call wait behind itself.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    auto waiter = std::make_shared<Waiter>();
    waiter->paths = std::move(paths);
    auto [go, ready] = runtime::make_reply_slot<bool>();
    // One lock covers joining all lines, so two calls sharing several paths stand in the same
    // order everywhere and cannot block each other.
    std::lock_guard guard(queues_->lock);
    for (const auto& path : waiter->paths) {
        auto& queue = queues_->lines[path];
        if (!queue.empty()) ++waiter->ahead;
        queue.push_back(waiter);
    }
    if (waiter->ahead == 0)
        go.send(true);
    else
        waiter->go.emplace(std::move(go));
    return Turn(queues_, std::move(waiter), std::move(ready));
}

FileCallOrder::Turn::~Turn() {
    // A moved-from turn has no place to give up.
    if (!waiter_) return;
    std::lock_guard guard(queues_->lock);
    queues_->leave(waiter_);
}

boost::asio::awaitable<void> FileCallOrder::Turn::wait() {
    if (!go_) co_return;
    auto ready = std::move(*go_);
    go_.reset();
    co_await std::move(ready).recv();
}

}  // namespace zarvo::host
