#pragma once
// Application-wide states looked up by type and handed to the commands that declare them.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace zarvo::ipc {

class ManagedStates {
public:
    /// Registers `state` unless a state of the same type is managed already; then the existing
    /// one stays and false is returned.
    template <class T>
    bool manage(std::shared_ptr<T> state) {
        std::unique_lock guard(lock_);
        return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
    }

    /// The managed state of type T, or null when none is registered.
    template <class T>
    std::shared_ptr<T> find() const {
        std::shared_lock guard(lock_);
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::shared_mutex lock_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace zarvo::ipc
