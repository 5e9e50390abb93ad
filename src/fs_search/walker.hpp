#pragma once
// The ignore-aware directory walker: sequential (walk order) or with parallel visitor
// threads. Ignore rules and hidden entries are applied as directories are listed; symbolic
// links are reported, never followed (except a root given as one).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zarvo::fs_search {

enum class EntryType : std::uint8_t { directory, regular, symlink, other };

/// One walk item: an entry, or a walk error (error != 0, path names what failed).
struct WalkItem {
    std::string_view path;  // the root text joined with the entry's relative components
    std::string_view name;  // last component; empty for the root when it has none
    std::size_t depth = 0;
    EntryType type = EntryType::other;  // the entry's own type (links not followed)
    int error = 0;                      // errno of a walk error
};

enum class WalkState { proceed, quit };

/// A visitor owned by one walker thread.
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    virtual WalkState visit(const WalkItem& item) = 0;
};

using VisitorFactory = std::function<std::unique_ptr<WalkVisitor>()>;
/// Keeps (true) or drops an entry below the root, after the ignore rules; a dropped
/// directory is not entered.
using EntryFilter = std::function<bool(const WalkItem&)>;

struct WalkerConfig {
    std::string root;
    EntryFilter filter;
    std::size_t threads = 1;
};

class Walker {
public:
    explicit Walker(WalkerConfig config) : config_(std::move(config)) {}

    /// Root first, then depth first, each directory before its contents, in listing order.
    void run(const std::function<WalkState(const WalkItem&)>& visit) const;

    /// Visits with config().threads threads, one visitor each; a quit from any visitor stops
    /// the handing out of further items. Returns when every thread has finished.
    void run_parallel(const VisitorFactory& make_visitor) const;

    const WalkerConfig& config() const { return config_; }

private:
    WalkerConfig config_;
};

/// Processors available to this process, at most 12; 1 when unknown.
std::size_t default_walker_threads();

/// The last component of a path as a path library names it: "" for "/", "." or "..".
std::string_view path_file_name(std::string_view path);

}  // namespace zarvo::fs_search
