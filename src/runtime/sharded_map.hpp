#pragma once
// ShardedMap: a concurrent hash map split into reader-writer-locked shards.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarvo::runtime {

// Operations on one key lock only that key's shard; whole-map reads lock shard by shard, so they
// see each shard consistently but not the map at one instant. Values are copied out (V is
// typically a shared_ptr or a small handle).
template <typename K, typename V, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
class ShardedMap {
public:
    explicit ShardedMap(std::size_t shard_count = 16, Hash hash = Hash())
        : hash_(std::move(hash)), count_(shard_count), shards_(new Shard[shard_count]) {
        if (shard_count == 0) throw std::invalid_argument("ShardedMap needs at least one shard");
    }

    // Inserts when key is absent; false (and value dropped) when it is present.
    bool insert(K key, V value) {
        auto& s = shard(key);
        std::unique_lock lock(s.mu);
        return s.map.try_emplace(std::move(key), std::move(value)).second;
    }

    // Inserts or replaces; yields the value it replaced.
    std::optional<V> insert_or_assign(K key, V value) {
        auto& s = shard(key);
        std::unique_lock lock(s.mu);
        auto it = s.map.find(key);
        if (it == s.map.end()) {
            s.map.emplace(std::move(key), std::move(value));
            return std::nullopt;
        }
        return std::exchange(it->second, std::move(value));
    }

    // A copy of the value under key.
    std::optional<V> get(const K& key) const {
        const auto& s = shard(key);
        std::shared_lock lock(s.mu);
        auto it = s.map.find(key);
        if (it == s.map.end()) return std::nullopt;
        return it->second;
    }

    // Removes key and yields its value; of two concurrent removals only one gets it.
    std::optional<V> remove(const K& key) {
        auto& s = shard(key);
        std::unique_lock lock(s.mu);
        auto node = s.map.extract(key);
        if (node.empty()) return std::nullopt;
        return std::move(node.mapped());
    }

    bool contains(const K& key) const {
        const auto& s = shard(key);
        std::shared_lock lock(s.mu);
        return s.map.contains(key);
    }

    std::size_t size() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            std::shared_lock lock(shards_[i].mu);
            n += shards_[i].map.size();
        }
        return n;
    }

    bool empty() const { return size() == 0; }

    // Calls fn(key, value) for every entry under its shard's reader lock; fn must not touch the map.
    template <typename Fn>
    void for_each(Fn&& fn) const {
        for (std::size_t i = 0; i < count_; ++i) {
            std::shared_lock lock(shards_[i].mu);
            for (const auto& [k, v] : shards_[i].map) fn(k, v);
        }
    }

    // Copies of every value.
    std::vector<V> values() const {
        std::vector<V> out;
        for_each([&](const K&, const V& v) { out.push_back(v); });
        return out;
    }

    // Removes every entry.
    void clear() {
        for (std::size_t i = 0; i < count_; ++i) {
            std::unique_lock lock(shards_[i].mu);
            shards_[i].map.clear();
        }
    }

private:
    struct alignas(64) Shard {
        mutable std::shared_mutex mu;
        std::unordered_map<K, V, Hash, Eq> map;
    };

    std::size_t index(const K& key) const {
        // Mix the hash so the shard choice does not correlate with the bucket choice inside the shard.
        std::uint64_t h = static_cast<std::uint64_t>(hash_(key)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>((h >> 32) % count_);
    }
    Shard& shard(const K& key) { return shards_[index(key)]; }
    const Shard& shard(const K& key) const { return shards_[index(key)]; }

    Hash hash_;
    std::size_t count_;
    std::unique_ptr<Shard[]> shards_;
};

}  // namespace zarvo::runtime
