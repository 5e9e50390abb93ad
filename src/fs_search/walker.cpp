/*
 * Walks a directory tree under ignore rules, either in order on the calling thread or with several
 * threads fed from one stack. Both ways first examine the root and load the rules that apply from
 * outside it, then pass items to visitors. Listing a directory yields an ignore node that is
 * handed to the listing of its subdirectories, so rules travel down with the walk. In the parallel
 * walk one mutex guards the stack, the busy count and the quit flag, and visitors run outside that
 * lock.
 */
#include "fs_search/walker.hpp"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "fs_search/directory_listing.hpp"
#include "fs_search/git_config.hpp"

namespace zarvo::fs_search {
namespace {

// What either walk needs before its first listing. The walks hold a reference to it, so it must
// live until they end. When root_error is set, the other fields keep their defaults.
struct WalkSetup {
    WalkIgnoreContext context;
    std::shared_ptr<const IgnoreDir> parents;
    EntryType root_type = EntryType::other;
    int root_error = 0;
};

WalkSetup prepare(const std::string& root) {
    WalkSetup s;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        s.root_error = errno;
        return s;
    }
    s.root_type = S_ISDIR(st.st_mode)   ? EntryType::directory
                  : S_ISREG(st.st_mode) ? EntryType::regular
                                        : EntryType::other;
    if (const auto global = global_excludes_path())
        if (const auto text = read_small_file(*global)) {
            auto rules = std::make_shared<IgnoreRules>(IgnoreRules::parse(*text));
            if (!rules->empty()) s.context.global_excludes = std::move(rules);
        }
    if (s.root_type == EntryType::directory) {
        // The directories above the root are found from its absolute path, since a root such as
        // "." does not spell them out. If realpath fails, parents stays null and the walk still
        // runs. The buffer comes from malloc, hence the free.
        if (char* canonical = ::realpath(root.c_str(), nullptr)) {
            s.parents = IgnoreDir::for_root_parents(canonical, s.context);
            std::free(canonical);
        }
    }
    return s;
}

// Path and name are views into the caller's string, so a visitor that keeps them must copy. For
// "/w/src/a.c" the offset 7 gives the name "a.c"; an offset equal to the length gives an empty
// name.
WalkItem entry_item(std::string_view path, std::size_t name_offset, std::size_t depth, EntryType type) {
    return WalkItem{path, path.substr(name_offset), depth, type, 0};
}

WalkItem error_item(std::string_view path, std::size_t depth, int error) {
    return WalkItem{path, {}, depth, EntryType::other, error};
}

// Walks by recursion. Each open directory keeps its listing until its last child is done, because
// the children's items point into that listing.
class SequentialWalk {
public:
    SequentialWalk(const WalkerConfig& config, const WalkSetup& setup,
                   const std::function<WalkState(const WalkItem&)>& visit)
        : config_(config), setup_(setup), visit_(visit) {}

    WalkState directory(const std::string& path, std::size_t name_offset, std::size_t depth,
                        const std::shared_ptr<const IgnoreDir>& parent) {
        const DirectoryListing listing = list_directory(path, depth, parent, setup_.context, config_.filter);
        // A directory that cannot be read comes back as an error in place of its entry.
        if (listing.error != 0) return visit_(error_item(path, depth, listing.error));
        if (visit_(entry_item(path, name_offset, depth, EntryType::directory)) == WalkState::quit)
            return WalkState::quit;
        for (const ListedChild& c : listing.children) {
            // A subdirectory is not visited here: the recursive call reports it, either as an
            // entry or as an error.
            const WalkState s = c.type == EntryType::directory
                                    ? directory(c.path, c.name_offset, depth + 1, listing.ignore)
                                    : visit_(entry_item(c.path, c.name_offset, depth + 1, c.type));
            if (s == WalkState::quit) return s;
        }
        return WalkState::proceed;
    }

private:
    const WalkerConfig& config_;
    const WalkSetup& setup_;
    const std::function<WalkState(const WalkItem&)>& visit_;
};

// One pending item of the parallel walk. It owns its path and shares its parent's ignore node,
// because the listing that produced it may be gone when a worker takes it.
struct Work {
    std::string path;
    std::size_t name_offset = 0;
    std::size_t depth = 0;
    EntryType type = EntryType::other;
    std::shared_ptr<const IgnoreDir> parent;  // directories only
};

class ParallelWalk {
public:
    ParallelWalk(const WalkerConfig& config, const WalkSetup& setup) : config_(config), setup_(setup) {}

    // Takes no lock, so it must run before the first worker starts.
    void push_root(Work w) { stack_.push_back(std::move(w)); }

    void worker(WalkVisitor& visitor) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (quit_) return;
            if (stack_.empty()) {
                // An empty stack alone does not end the walk, since a busy worker may still push
                // children. Only with nobody busy is there nothing left to come.
                if (active_ == 0) return;
                wake_.wait(lock);
                continue;
            }
            // Taking the newest item goes deep before wide, which keeps the stack small.
            Work w = std::move(stack_.back());
            stack_.pop_back();
            // Counted under the same lock as the pop; otherwise another worker could see an empty
            // stack with nobody busy and leave early.
            ++active_;
            lock.unlock();
            const WalkState s = process(w, visitor);
            lock.lock();
            // Any children were pushed inside process, so the count drops only once they are on
            // the stack.
            --active_;
            if (s == WalkState::quit) {
                quit_ = true;
                // Pending items are dropped, but visits already under way in other threads run to
                // their end.
                stack_.clear();
                wake_.notify_all();
                return;
            }
            // The last busy worker wakes the sleepers, which would otherwise wait forever for
            // work.
            if (active_ == 0 && stack_.empty()) wake_.notify_all();
        }
    }

private:
    // Must be called without the mutex, which it takes itself to push children.
    WalkState process(Work& w, WalkVisitor& visitor) {
        if (w.type != EntryType::directory) return visitor.visit(entry_item(w.path, w.name_offset, w.depth, w.type));
        DirectoryListing listing = list_directory(w.path, w.depth, w.parent, setup_.context, config_.filter);
        if (visitor.visit(entry_item(w.path, w.name_offset, w.depth, w.type)) == WalkState::quit)
            return WalkState::quit;
        // An unreadable directory gives two items here, its entry and then the error; the
        // sequential walk reports the error alone.
        if (listing.error != 0) return visitor.visit(error_item(w.path, w.depth, listing.error));
        if (listing.children.empty()) return WalkState::proceed;
        std::lock_guard lock(mutex_);
        // Another worker may have quit during the listing, and pushing now would refill the
        // cleared stack. The caller's loop sees quit_ next.
        if (quit_) return WalkState::proceed;
        // Pushed in reverse so that the stack hands them out in listing order.
        for (auto it = listing.children.rbegin(); it != listing.children.rend(); ++it) {
            // The offset still fits because the path text moves unchanged.
            Work child{std::move(it->path), it->name_offset, w.depth + 1, it->type, nullptr};
            if (child.type == EntryType::directory) child.parent = listing.ignore;
            stack_.push_back(std::move(child));
        }
        wake_.notify_all();
        return WalkState::proceed;
    }

    const WalkerConfig& config_;
    const WalkSetup& setup_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Work> stack_;
    std::size_t active_ = 0;
    bool quit_ = false;
};

}  // namespace

// Strips trailing slashes and "/." by turns: "/w/app/./" shrinks to "/w/app" and gives "app". The
// result is a view into the argument, also when empty, and the walker relies on that to compute an
// offset from it.
std::string_view path_file_name(std::string_view path) {
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.ends_with("/.")) {
            path.remove_suffix(2);
            continue;
        }
        break;
    }
    const auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." || last == ".." || last == "/") return path.substr(path.size());
    return last;
}

void Walker::run(const std::function<WalkState(const WalkItem&)>& visit) const {
    const WalkSetup setup = prepare(config_.root);
    if (setup.root_error != 0) {
        visit(error_item(config_.root, 0, setup.root_error));
        return;
    }
    const std::string_view name = path_file_name(config_.root);
    // The name points into config_.root, so the pointer distance is its offset: 3 for "/w/app".
    const std::size_t name_offset =
        name.empty() ? config_.root.size() : static_cast<std::size_t>(name.data() - config_.root.data());
    // A root that is no directory is the only item of its walk.
    if (setup.root_type != EntryType::directory) {
        visit(entry_item(config_.root, name_offset, 0, setup.root_type));
        return;
    }
    SequentialWalk(config_, setup, visit).directory(config_.root, name_offset, 0, setup.parents);
}

void Walker::run_parallel(const VisitorFactory& make_visitor) const {
    const WalkSetup setup = prepare(config_.root);
    const std::size_t threads = std::max<std::size_t>(1, config_.threads);
    std::vector<std::unique_ptr<WalkVisitor>> visitors;
    // Visitors are made one after another on the calling thread, so the factory needs no locking.
    // They exist before the error check because the first one receives a root error.
    for (std::size_t i = 0; i < threads; ++i) visitors.push_back(make_visitor());
    if (setup.root_error != 0) {
        visitors.front()->visit(error_item(config_.root, 0, setup.root_error));
        return;
    }
    const std::string_view name = path_file_name(config_.root);
    const std::size_t name_offset =
        name.empty() ? config_.root.size() : static_cast<std::size_t>(name.data() - config_.root.data());
    ParallelWalk walk(config_, setup);
    walk.push_root(Work{config_.root, name_offset, 0, setup.root_type, setup.parents});
    // The calling thread starts walking at once; the other threads join as they come up, so
    // the first results do not wait for thread creation.
    std::vector<std::thread> pool;
    // Only the spawner touches pool until it is joined. With four threads it starts three, as
    // visitor 0 belongs to the calling thread.
    std::thread spawner([&] {
        for (std::size_t i = 1; i < threads; ++i)
            pool.emplace_back([&walk, v = visitors[i].get()] { walk.worker(*v); });
    });
    walk.worker(*visitors.front());
    // The spawner goes first, since pool may still be growing. A thread that starts after the walk
    // has ended finds no work and returns.
    spawner.join();
    for (auto& t : pool) t.join();
}

std::size_t default_walker_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Reads the affinity mask, so a process confined to two processors gets two threads on a
    // larger machine.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n <= 0 ? 1 : std::min<std::size_t>(static_cast<std::size_t>(n), 12);
}

}  // namespace zarvo::fs_search
