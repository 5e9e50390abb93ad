#pragma once
// The answers interpreters and tools gave to discovery's probes and queries, kept on disk between
// discoveries with what each depended on, so a discovery starts a child only for one that changed.
//
// The file is a cache: one that cannot be read, is not ours or has another shape is ignored (and
// replaced by the next save), and every answer is checked against the disk before it is used.

#include "env_discovery/probe_stamp.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::env_discovery {

/// What a probe asks an interpreter.
enum class ProbeFact {
    version,    ///< its `--version` answer
    ipykernel,  ///< whether it imports ipykernel ("yes" or "no")
    installer,  ///< who installed its ipykernel, by the installer's wire name
    tool,       ///< the output of a tool's query (poetry's, jupyter's), under its command line
};

/// What an answer was learned under. Answers about packages depend on the folders the interpreter
/// imports from and on `import_environment()`; a tool's on the files it reads and the variables
/// that move them; a version answer depends on the file alone.
struct ProbeConditions {
    FileStamp interpreter;
    std::vector<FolderStamp> folders;
    std::string environment;
    bool operator==(const ProbeConditions&) const = default;
};

class ProbeCache {
public:
    /// A cache kept in `file`, read when first used.
    explicit ProbeCache(std::filesystem::path file);

    /// The answer remembered for `fact` of `interpreter` (a tool's command line for `tool`) when
    /// the file it leads to is still `now` and, but for a version, the folders it depended on have
    /// not changed and the variables it depended on are still `environment`.
    std::optional<std::optional<std::string>> answer(const std::string& interpreter, ProbeFact fact,
                                                     const FileStamp& now, std::string_view environment);

    /// Keeps an answer with the conditions it was learned under.
    void remember(const std::string& interpreter, ProbeFact fact, ProbeConditions conditions,
                  std::optional<std::string> answer);

    /// Reads the file again when another writer has replaced it since it was last read or written.
    void refresh();

    /// Writes the file, atomically, when an answer was learned since the last write. A failure
    /// leaves the file as it was: the next discovery probes again.
    void save();

    const std::filesystem::path& file() const { return file_; }

private:
    struct Entry {
        ProbeConditions conditions;
        std::optional<std::string> answer;
    };
    using Key = std::pair<std::string, ProbeFact>;

    void load_locked();

    std::mutex mutex_;
    std::filesystem::path file_;
    std::map<Key, Entry> entries_;
    bool loaded_ = false;
    bool dirty_ = false;
    /// The identity of the file as last read or written (device, inode, size, modification time).
    std::optional<std::array<std::int64_t, 4>> seen_;
};

/// The cache of this user: "interpreter-probes.json" in `$XDG_CACHE_HOME` (else ~/.cache) joined
/// with the application's identifier, following those variables as they are at the call; none
/// without a home directory.
std::shared_ptr<ProbeCache> user_probe_cache();

}  // namespace zarvo::env_discovery
