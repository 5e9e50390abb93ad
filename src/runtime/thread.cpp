/*
 * Starts POSIX threads with a given name, stack size and detach state, and joins them.
 * start_thread packs name and body into a heap block, which trampoline takes over and frees on the
 * new thread. join clears joinable_ first, so a handle is joined at most once.
 */
#include "runtime/thread.hpp"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace zarvo::runtime {
namespace detail {
namespace {

struct Start {
    std::string name;
    std::unique_ptr<ThreadBody> body;
};

void* trampoline(void* raw) noexcept {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    ::pthread_setname_np(::pthread_self(), start->name.c_str());
    start->body->run();
    return nullptr;
}

class Attr {
public:
    Attr() { ::pthread_attr_init(&attr_); }
    ~Attr() { ::pthread_attr_destroy(&attr_); }
    Attr(const Attr&) = delete;
    Attr& operator=(const Attr&) = delete;
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_;
};

}  // namespace

pthread_t start_thread(std::string_view name, std::size_t stack_bytes, bool detached,
                       std::unique_ptr<ThreadBody> body) {
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t stack = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
    // Rounds up to whole pages: with 4096-byte pages, 20000 becomes 20480.
    stack = (stack + page - 1) / page * page;

    Attr attr;
    ::pthread_attr_setstacksize(attr.get(), stack);
    ::pthread_attr_setdetachstate(attr.get(), detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    auto start = std::make_unique<Start>(Start{std::string(name.substr(0, 15)), std::move(body)});
    pthread_t handle{};
    int error = ::pthread_create(&handle, attr.get(), trampoline, start.get());
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start thread \"" + std::string(name) + "\"");
    }
    // The new thread owns the block once pthread_create succeeds, so it must not be touched here;
    // on failure, start still frees it.
    start.release();
    return handle;
}

}  // namespace detail

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Without this join, the thread held so far would lose its handle and never be joined.
        join();
        handle_ = other.handle_;
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

void Thread::join() {
    if (!joinable_) return;
    joinable_ = false;
    ::pthread_join(handle_, nullptr);
}

}  // namespace zarvo::runtime
