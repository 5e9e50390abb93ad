/*
 * Keeps probe answers in memory, keyed by interpreter and fact, and mirrors them in a JSON file.
 * The first lookup or `remember` loads the file; `answer` then hands out an entry only while the
 * file stamp and, for facts other than the version, the folders and variables it was learned under
 * still match. `remember` only marks the cache dirty, so a new answer reaches the disk with the
 * next `save`. `refresh` compares the file's identity with the one last read or written to decide
 * on a reload. Calls that touch this shared state hold one mutex.
 */
#include "env_discovery/probe_cache.hpp"

#include "env_discovery/paths.hpp"
#include "host/app_config.hpp"
#include "host/atomic_file.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace zarvo::env_discovery {
namespace {

namespace json = boost::json;

constexpr std::string_view cache_format = "zarvo interpreter probes";
// A file of an earlier version is dropped whole: its answers were kept under fewer conditions.
constexpr std::int64_t format_version = 2;
// Far more than any machine's interpreters need; a larger file is not ours to parse.
constexpr off_t largest_file = 8 << 20;

// These names are what the file stores, so renaming one makes `read_entry` refuse entries written
// under the old name, and with them the whole file. A fact left out of the table would be saved
// under an empty name and refused on the next load.
constexpr std::array<std::pair<ProbeFact, std::string_view>, 4> fact_names = {{{ProbeFact::version, "version"},
                                                                               {ProbeFact::ipykernel, "ipykernel"},
                                                                               {ProbeFact::installer, "installer"},
                                                                               {ProbeFact::tool, "tool"}}};

std::string_view fact_name(ProbeFact fact) {
    for (const auto& [value, name] : fact_names) {
        if (value == fact) return name;
    }
    return {};
}

std::optional<ProbeFact> fact_named(std::string_view name) {
    for (const auto& [value, known] : fact_names) {
        if (known == name) return value;
    }
    return std::nullopt;
}

// Device and inode tell a file renamed into place from the one before it; size and time tell a
// rewrite in place. The time is one number: 2 s and 5 ns give 2000000005.
std::array<std::int64_t, 4> identity(const struct stat& info) {
    return {static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The checks a file of the wrong shape fails; each answers none rather than throwing.
const json::value* member(const json::object& object, std::string_view key) { return object.if_contains(key); }

std::optional<std::string> text_member(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

// Accepts only what the parser stored as a signed 64-bit integer: 12 passes, while 12.0 becomes a
// double and gives none, as does a number above the signed range.
std::optional<std::int64_t> integer_member(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_int64()) return std::nullopt;
    return value->as_int64();
}

// A null "mtime_ns" is a valid stamp, of a folder that did not exist when the answer was learned,
// while a missing key makes the stamp malformed. Relative paths are refused because a later stat
// would resolve them against this process's working directory.
std::optional<FolderStamp> read_folder(const json::value& value) {
    if (!value.is_object()) return std::nullopt;
    const auto& object = value.as_object();
    auto path = text_member(object, "path");
    const auto* mtime = member(object, "mtime_ns");
    if (!path || !path->starts_with('/') || !mtime || !(mtime->is_int64() || mtime->is_null())) return std::nullopt;
    return FolderStamp{std::move(*path), mtime->is_null() ? std::nullopt : std::optional(mtime->as_int64())};
}

struct ReadEntry {
    std::string interpreter;
    ProbeFact fact;
    ProbeConditions conditions;
    std::optional<std::string> answer;
};

// Checks every member before building anything, so a null "answer" (a probe that gave none) stays
// distinct from an entry that lacks the key.
std::optional<ReadEntry> read_entry(const json::value& value) {
    if (!value.is_object()) return std::nullopt;
    const auto& object = value.as_object();
    auto interpreter = text_member(object, "interpreter");
    auto fact_text = text_member(object, "fact");
    const auto* file = member(object, "file");
    const auto* folders = member(object, "folders");
    auto environment = text_member(object, "environment");
    const auto* answer = member(object, "answer");
    if (!interpreter || !fact_text || !file || !file->is_object() || !folders || !folders->is_array() || !environment ||
        !answer || !(answer->is_string() || answer->is_null())) {
        return std::nullopt;
    }
    auto fact = fact_named(*fact_text);
    auto path = text_member(file->as_object(), "path");
    auto size = integer_member(file->as_object(), "size");
    auto mtime = integer_member(file->as_object(), "mtime_ns");
    if (!fact || !path || !size || !mtime) return std::nullopt;
    ReadEntry entry{std::move(*interpreter),
                    *fact,
                    {FileStamp{std::move(*path), *size, *mtime}, {}, std::move(*environment)},
                    answer->is_null() ? std::nullopt : std::optional<std::string>(answer->as_string())};
    // One bad folder rejects the entry: dropping just that folder would leave the answer valid
    // even after the folder changed.
    for (const auto& folder : folders->as_array()) {
        auto stamp = read_folder(folder);
        if (!stamp) return std::nullopt;
        entry.conditions.folders.push_back(std::move(*stamp));
    }
    return entry;
}

// Every entry of a file of our shape; none for anything else.
std::optional<std::vector<ReadEntry>> read_entries(std::string_view text) {
    // With an error code the parser reports bad syntax here instead of throwing.
    boost::system::error_code ec;
    const json::value document = json::parse(text, ec);
    if (ec || !document.is_object()) return std::nullopt;
    const auto& object = document.as_object();
    const auto* entries = member(object, "entries");
    if (text_member(object, "format") != cache_format || integer_member(object, "version") != format_version ||
        !entries || !entries->is_array()) {
        return std::nullopt;
    }
    std::vector<ReadEntry> read;
    for (const auto& value : entries->as_array()) {
        auto entry = read_entry(value);
        // One malformed entry discards the file, so a load yields either all entries or none.
        if (!entry) return std::nullopt;
        read.push_back(std::move(*entry));
    }
    return read;
}

json::value folder_value(const FolderStamp& folder) {
    return json::object{{"path", folder.path},
                        {"mtime_ns", folder.mtime_ns ? json::value(*folder.mtime_ns) : json::value(nullptr)}};
}

// The comparisons run from cheap to costly, so folders are looked up on disk only once the file
// and variables match. A version answer stops after the file stamp, because `with_folders` is
// false for it.
bool unchanged(const ProbeConditions& then, const FileStamp& now, std::string_view environment, bool with_folders) {
    if (then.interpreter != now) return false;
    if (!with_folders) return true;
    if (then.environment != environment) return false;
    for (const auto& folder : then.folders) {
        // Two absent times compare equal, so a folder missing then and now counts as unchanged;
        // once it appears, the answer is stale.
        if (folder_stamp(folder.path) != folder) return false;
    }
    return true;
}

}  // namespace

ProbeCache::ProbeCache(std::filesystem::path file) : file_(std::move(file)) {}

// The caller holds `mutex_`. Clears the entries first, so a file that fails any check leaves an
// empty cache rather than a mix of old and new.
void ProbeCache::load_locked() {
    // Set before anything can fail, so a missing or refused file is not read again at each lookup.
    loaded_ = true;
    entries_.clear();
    seen_.reset();
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; that error
    // is not ENOENT, so the cache becomes dirty and the next save replaces the link.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Nothing kept yet is the usual first run; anything else in the way is replaced.
        dirty_ = errno != ENOENT;
        return;
    }
    struct stat info {};
    std::string text;
    // Checked on the open descriptor, so the answers hold for the very file read below, even if
    // the path is replaced meanwhile.
    bool ours =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_size <= largest_file;
    if (ours) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // A read may return fewer bytes than asked, so it repeats until the size from fstat is
        // reached. A file cut short in between ends the loop early and is refused.
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ours = done == text.size();
    }
    ::close(fd);
    auto entries = ours ? read_entries(text) : std::nullopt;
    if (!entries) {
        dirty_ = true;
        return;
    }
    // Set only for an accepted file. After a refused one it stays empty, so `refresh` tries again
    // as long as some file is present.
    seen_ = identity(info);
    for (auto& entry : *entries) {
        entries_[{std::move(entry.interpreter), entry.fact}] =
            Entry{std::move(entry.conditions), std::move(entry.answer)};
    }
}

// The outer optional says whether a usable answer is kept, the inner one is the answer itself: an
// outer none means probe again, while an inner none means the probe gave none last time. Stale
// entries stay in the map until `remember` replaces them.
std::optional<std::optional<std::string>> ProbeCache::answer(const std::string& interpreter, ProbeFact fact,
                                                             const FileStamp& now, std::string_view environment) {
    std::lock_guard lock(mutex_);
    if (!loaded_) load_locked();
    const auto found = entries_.find({interpreter, fact});
    if (found == entries_.end() || !unchanged(found->second.conditions, now, environment, fact != ProbeFact::version)) {
        return std::nullopt;
    }
    return found->second.answer;
}

void ProbeCache::remember(const std::string& interpreter, ProbeFact fact, ProbeConditions conditions,
                          std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    // Loading first keeps the file's other entries; otherwise a later load would clear this answer
    // and a save would write it alone.
    if (!loaded_) load_locked();
    entries_[{interpreter, fact}] = Entry{std::move(conditions), std::move(answer)};
    dirty_ = true;
}

void ProbeCache::refresh() {
    std::lock_guard lock(mutex_);
    if (!loaded_) return;
    struct stat info {};
    const bool present = ::lstat(file_.c_str(), &info) == 0;
    // A present file is current when its identity matches, an absent one when none was seen.
    // Reloading empties the map, so save remembered answers before refreshing.
    if (present ? seen_ == identity(info) : !seen_) return;
    load_locked();
}

void ProbeCache::save() {
    std::lock_guard lock(mutex_);
    // A refused file also sets the flag, so a save can replace it though nothing new was learned.
    if (!dirty_) return;
    json::array entries;
    for (const auto& [key, entry] : entries_) {
        json::array folders;
        for (const auto& folder : entry.conditions.folders) folders.push_back(folder_value(folder));
        const auto& file = entry.conditions.interpreter;
        entries.push_back(json::object{
            {"interpreter", key.first},
            {"fact", fact_name(key.second)},
            {"file", json::object{{"path", file.path}, {"size", file.size}, {"mtime_ns", file.mtime_ns}}},
            {"folders", std::move(folders)},
            {"environment", entry.conditions.environment},
            {"answer", entry.answer ? json::value(*entry.answer) : json::value(nullptr)},
        });
    }
    const json::object document{{"format", cache_format}, {"version", format_version}, {"entries", std::move(entries)}};
    try {
        std::filesystem::create_directories(file_.parent_path());
        host::write_file_atomically(file_, json::serialize(document));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarvo: interpreter probes not kept: %s\n", e.what());
        // The flag stays set, so a later save tries again.
        return;
    }
    dirty_ = false;
    struct stat info {};
    // Records our own write, so the next `refresh` does not take it for another writer's.
    if (::lstat(file_.c_str(), &info) == 0) seen_ = identity(info);
}

// XDG_CACHE_HOME counts only as an absolute path: "/tmp/c" gives
// "/tmp/c/<identifier>/interpreter-probes.json", while "c" falls back to the home directory.
std::shared_ptr<ProbeCache> user_probe_cache() {
    static const std::string identifier = host::app_config().identifier;
    std::filesystem::path folder;
    if (auto xdg = environment_variable("XDG_CACHE_HOME"); xdg && xdg->starts_with('/')) {
        folder = *xdg;
    } else if (auto home = home_text()) {
        folder = std::filesystem::path(*home) / ".cache";
    } else {
        return nullptr;
    }
    const std::filesystem::path file = folder / identifier / "interpreter-probes.json";
    static std::mutex mutex;
    static std::shared_ptr<ProbeCache> current;
    std::lock_guard lock(mutex);
    // Callers share one cache while the path stays the same, and so its mutex and unsaved answers.
    // When the variables move the path, a new cache takes its place and earlier holders keep
    // theirs alive through their own pointers.
    if (!current || current->file() != file) current = std::make_shared<ProbeCache>(file);
    return current;
}

}  // namespace zarvo::env_discovery
