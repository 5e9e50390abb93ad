#include "runtime/runtime_detail.hpp"

#include <utility>

namespace zarvo::runtime::detail {

namespace {

// The suspended wait, type-erased: its completion handler and the outstanding work that keeps the
// handler's executor running while the wait is parked.
class Parked {
public:
    virtual ~Parked() = default;
    // Posts the completion to the handler's own executor; call once, without holding a lock.
    virtual void resume(bool woken) = 0;
};

template <typename Handler>
class ParkedHandler final : public Parked {
public:
    explicit ParkedHandler(Handler handler)
        : work_(asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked)),
          handler_(std::move(handler)) {}

    // The waker's thread keeps no copy of the waiter's executor past the hand-over: the copies share a
    // reference count that Asio frees behind a bare fence, which ThreadSanitizer cannot follow. So
    // the executor is moved into the completion, and the one that queues it is a fresh object of
    // this thread's own (never blocking: the continuation must not run on the waker's stack).
    void resume(bool woken) override {
        auto queue = asio::prefer(work_, asio::execution::blocking.never);
        queue.execute(
            [handler = std::move(handler_), work = std::move(work_), woken]() mutable { std::move(handler)(woken); });
    }

private:
    decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                          asio::execution::outstanding_work.tracked)) work_;
    Handler handler_;
};

class ParkedCall final : public Parked {
public:
    explicit ParkedCall(std::function<void()> fn) : fn_(std::move(fn)) {}
    void resume(bool) override { fn_(); }

private:
    std::function<void()> fn_;
};

}  // namespace

struct WakeSignal::State {
    std::mutex mu;
    bool fired = false;
    // Cancelled while no wait was parked yet: the wait that parks next ends at once.
    bool cancelled = false;
    std::unique_ptr<Parked> parked;
};

namespace {

// Ends the wait, or the one about to park, once: woken is final; a cancellation ends only a wait
// that was not woken first, and a fire after it still marks the signal as fired.
void settle(WakeSignal::State& st, bool woken) {
    std::unique_ptr<Parked> parked;
    {
        std::lock_guard lock(st.mu);
        if (st.fired) return;
        (woken ? st.fired : st.cancelled) = true;
        parked = std::move(st.parked);
    }
    if (parked) parked->resume(woken);
}

// The cancellation handler stays in the coroutine's slot until its next operation replaces it, so
// it may run after the wait has ended: it then finds nothing parked and does nothing.
void arm_cancellation(asio::cancellation_slot slot, const std::shared_ptr<WakeSignal::State>& state) {
    if (!slot.is_connected()) return;
    slot.assign([weak = std::weak_ptr<WakeSignal::State>(state)](asio::cancellation_type type) {
        constexpr auto honoured =
            asio::cancellation_type::terminal | asio::cancellation_type::partial | asio::cancellation_type::total;
        if ((type & honoured) == asio::cancellation_type::none) return;
        if (auto st = weak.lock()) settle(*st, false);
    });
}

struct InitiateWait {
    std::shared_ptr<WakeSignal::State> state;
    Cancellation cancellation;

    template <typename Handler>
    void operator()(Handler handler) const {
        // Armed before the wait is published: until then no waker can resume the coroutine, so
        // nothing else touches its slot meanwhile.
        if (cancellation == Cancellation::honoured) {
            arm_cancellation(asio::get_associated_cancellation_slot(handler), state);
        }
        std::unique_ptr<Parked> parked = std::make_unique<ParkedHandler<Handler>>(std::move(handler));
        bool woken = false;
        {
            std::lock_guard lock(state->mu);
            if (!state->fired && !state->cancelled) {
                state->parked = std::move(parked);
                return;
            }
            woken = state->fired;
        }
        parked->resume(woken);
    }
};

}  // namespace

WakeSignal::WakeSignal() : state_(std::make_shared<State>()) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::fire() { settle(*state_, true); }

void WakeSignal::on_fire(std::function<void()> fn) {
    auto parked = std::make_unique<ParkedCall>(std::move(fn));
    {
        std::lock_guard lock(state_->mu);
        if (!state_->fired) {
            state_->parked = std::move(parked);
            return;
        }
    }
    parked->resume(true);
}

// Not a coroutine: the initiation is handed to Asio by value here, outside any co_await
// expression, where g++ 12 would destroy such a temporary twice.
asio::awaitable<bool> WakeSignal::wait(Cancellation cancellation) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(bool)>(InitiateWait{state_, cancellation},
                                                                           asio::use_awaitable);
}

}  // namespace zarvo::runtime::detail
