/*
 * Keeps kernel sessions findable from launch to quit. An actor is listed by notebook path while it
 * starts, and by session id once it has been entered; lookups and removals by id take neither of
 * the two mutexes. Shutdown first refuses new entries, then ends pending launches, and last runs
 * the stops on the given executor while the calling thread waits.
 */
#include "kernel/lifecycle/supervisor.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

namespace zarvo::kernel {

namespace asio = boost::asio;

std::shared_ptr<KernelActor> KernelSupervisor::sender_for(const std::string& session_id) const {
    std::optional<std::shared_ptr<KernelActor>> actor = sessions_.get(session_id);
    if (!actor) throw KernelError{KernelErrorKind::not_found, session_id};
    return *actor;
}

bool KernelSupervisor::insert(const std::string& session_id, std::shared_ptr<KernelActor> actor) {
    std::lock_guard guard(closing_);
    // Read under the lock that shutdown_all holds while it sets the flag and copies the table, so
    // an actor is either in that copy or refused here.
    if (closed_) return false;
    sessions_.insert_or_assign(session_id, std::move(actor));
    return true;
}

std::shared_ptr<KernelActor> KernelSupervisor::remove(const std::string& session_id) {
    return sessions_.remove(session_id).value_or(nullptr);
}

std::vector<std::shared_ptr<KernelActor>> KernelSupervisor::actors() const { return sessions_.values(); }

void KernelSupervisor::start_begun(const std::string& notebook_path, std::shared_ptr<KernelActor> actor) {
    std::lock_guard guard(starts_lock_);
    starts_.emplace(notebook_path, std::move(actor));
}

void KernelSupervisor::start_ended(const std::string& notebook_path, const std::shared_ptr<KernelActor>& actor) {
    std::lock_guard guard(starts_lock_);
    auto [first, last] = starts_.equal_range(notebook_path);
    for (auto it = first; it != last; ++it) {
        // Several starts may share one path, so the actor's identity picks the entry; erasing
        // invalidates `it`, hence the return.
        if (it->second == actor) {
            starts_.erase(it);
            return;
        }
    }
}

bool KernelSupervisor::cancel_starts(const std::string& notebook_path) {
    // Under the lock, so that a start that ends meanwhile finds itself cancelled once it has ended.
    std::lock_guard guard(starts_lock_);
    auto [first, last] = starts_.equal_range(notebook_path);
    // The entries stay listed; start_ended takes them out.
    for (auto it = first; it != last; ++it) it->second->cancel_start();
    return first != last;
}

namespace {

// Takes the vector by value, so the coroutine keeps the actors alive even after shutdown_all has
// returned.
asio::awaitable<void> stop_all(std::vector<std::shared_ptr<KernelActor>> actors) {
    for (auto& actor : actors) {
        try {
            co_await request<Done>(actor,
                                   [](AnswerSlot<Done> reply) { return KernelRequest(StopRequest{std::move(reply)}); });
        } catch (const KernelError&) {
            // A session that cannot be stopped from its state has no kernel left to stop.
        }
        actor->close();
    }
}

}  // namespace

void KernelSupervisor::shutdown_all(asio::any_io_executor executor, std::chrono::milliseconds patience) {
    std::vector<std::shared_ptr<KernelActor>> actors;
    {
        std::lock_guard guard(closing_);
        closed_ = true;
        actors = sessions_.values();
        sessions_.clear();
    }
    // Before the stops: a stop queued behind a restart waits for that restart's end.
    launches_->close();
    if (actors.empty()) return;
    std::future<void> stopped = asio::co_spawn(executor, stop_all(std::move(actors)), asio::use_future);
    // When patience runs out this returns with stop_all possibly still going. The executor needs
    // another thread to run on, since this one blocks.
    stopped.wait_for(patience);
}

}  // namespace zarvo::kernel
