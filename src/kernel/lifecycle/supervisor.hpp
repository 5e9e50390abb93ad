#pragma once
// The table of kernel sessions: session id to the actor that owns the session.

#include "kernel/lifecycle/actor.hpp"
#include "runtime/child_groups.hpp"
#include "runtime/reply_slot.hpp"
#include "runtime/sharded_map.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo::kernel {

class KernelSupervisor {
public:
    /// The actor of the session; KernelError NotFound with the id itself when there is none.
    std::shared_ptr<KernelActor> sender_for(const std::string& session_id) const;

    /// Enters a started session, replacing an entry under the same id; false once shutdown_all has
    /// begun, when the caller stops the session itself.
    bool insert(const std::string& session_id, std::shared_ptr<KernelActor> actor);
    /// Takes the session out of the table; null when it was not there.
    std::shared_ptr<KernelActor> remove(const std::string& session_id);
    /// Every session's actor, in the table's own order.
    std::vector<std::shared_ptr<KernelActor>> actors() const;

    /// Records a session whose start is under way for the notebook at `notebook_path`, until
    /// start_ended: it has no session id the notebook could name yet.
    void start_begun(const std::string& notebook_path, std::shared_ptr<KernelActor> actor);
    void start_ended(const std::string& notebook_path, const std::shared_ptr<KernelActor>& actor);
    /// Cancels every start under way for the notebook at `notebook_path` (KernelActor::cancel_start);
    /// false when there is none. A start that ends after this call is cancelled all the same.
    bool cancel_starts(const std::string& notebook_path);

    /// The process groups of the kernels that sessions are launching, for the sessions' actors.
    const std::shared_ptr<runtime::ChildGroups>& launches() const { return launches_; }

    /// Ends every launch under way at once, then stops every session and closes its actor, waiting
    /// at most `patience` for all the stops; the application's last step, so no kernel outlives it.
    void shutdown_all(boost::asio::any_io_executor executor, std::chrono::milliseconds patience);

private:
    runtime::ShardedMap<std::string, std::shared_ptr<KernelActor>> sessions_;
    std::mutex starts_lock_;
    std::multimap<std::string, std::shared_ptr<KernelActor>> starts_;
    // A kernel that never answers holds its start for the whole ready deadline: quitting kills it
    // instead of waiting for that.
    std::shared_ptr<runtime::ChildGroups> launches_ = std::make_shared<runtime::ChildGroups>();
    // Orders insert against shutdown_all: a session entered after the last look would never be stopped.
    std::mutex closing_;
    bool closed_ = false;
};

/// The value a request was answered. Throws the KernelError the handler answered, or NotFound
/// "kernel actor dropped the request".
template <class T>
T value_of(std::optional<Answer<T>> answer) {
    if (!answer) throw KernelError{KernelErrorKind::not_found, "kernel actor dropped the request"};
    if (auto* error = std::get_if<KernelError>(&*answer)) throw KernelError(std::move(*error));
    return std::get<T>(std::move(*answer));
}

/// Waits for the answer to a submitted request, with the failures of value_of.
template <class T>
boost::asio::awaitable<T> answer_of(runtime::ReplyReceiver<Answer<T>> receiver) {
    std::optional<Answer<T>> answer = co_await std::move(receiver).recv();
    co_return value_of<T>(std::move(answer));
}

/// Puts one request into the actor's queue now, on the calling thread, and gives the slot its answer
/// comes to. Throws NotFound "kernel actor is no longer running" at once when the actor has ended.
template <class T, class Build>
runtime::ReplyReceiver<Answer<T>> put_request(const std::shared_ptr<KernelActor>& actor, Build build) {
    auto slot = runtime::make_reply_slot<Answer<T>>();
    if (!actor->submit(build(std::move(slot.first)))) {
        throw KernelError{KernelErrorKind::not_found, "kernel actor is no longer running"};
    }
    return std::move(slot.second);
}

/// Puts one request into the actor's queue now, on the calling thread, and gives the task that waits
/// for its answer: requests submitted one after another reach the session in that order. Throws
/// NotFound "kernel actor is no longer running" at once when the actor has ended.
template <class T, class Build>
boost::asio::awaitable<T> submit(const std::shared_ptr<KernelActor>& actor, Build build) {
    return answer_of<T>(put_request<T>(actor, std::move(build)));
}

/// Puts one request into the actor's queue and waits for its answer, with the failures of submit
/// and answer_of.
template <class T, class Build>
boost::asio::awaitable<T> request(std::shared_ptr<KernelActor> actor, Build build) {
    auto answer = submit<T>(actor, std::move(build));
    T value = co_await std::move(answer);
    co_return value;
}

}  // namespace zarvo::kernel
