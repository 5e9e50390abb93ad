#pragma once
// What another thread records (events, lines), for the test thread to wait on: the first item from
// some index on that passes a check, without polling and without missing one that came early.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zarvo::testing {

template <class Item>
class Recorder {
public:
    void add(Item item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        changed_.notify_all();
    }

    /// Nothing more will come: a wait for an item not recorded returns at once.
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    /// Waits up to `within` for an item from index `from` on that passes `match`; its index, or none
    /// when none came in time or the recording ended without one.
    template <class Match>
    std::optional<std::size_t> wait_for(std::size_t from, Match&& match, std::chrono::milliseconds within) {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        changed_.wait_for(lock, within, [&] {
            for (std::size_t i = from; i < items_.size(); ++i) {
                if (match(items_[i])) {
                    found = i;
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    /// One item by index, without copying the rest.
    Item at(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return items_.at(index);
    }

    std::vector<Item> all() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Item> items_;
    bool ended_ = false;
};

}  // namespace zarvo::testing
