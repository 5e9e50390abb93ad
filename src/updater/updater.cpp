/*
 * Looks for a release at the configured endpoints and installs one that was offered earlier. The
 * handle links the two steps: check stores the manifest under a new number, and
 * download_and_install looks it up again. The mutex guards that map and the counter and is not
 * held during network or disk work. An exception on the way to the final rename leaves the
 * installed program as it was.
 */
#include "updater/updater.hpp"

#include "updater/minisign.hpp"
#include "updater/staged_file.hpp"

#include <stdexcept>

namespace zarvo::updater {
namespace {

constexpr std::size_t manifest_limit = 1 << 20;

}  // namespace

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

std::optional<UpdateInfo> Updater::check() {
    std::optional<ReleaseManifest> release;
    std::optional<std::string> last_error;
    for (const auto& endpoint : config_.endpoints) {
        try {
            // The first manifest that parses ends the search, even if it turns out not to be
            // newer.
            release = parse_manifest(fetch_text(endpoint, config_.http, manifest_limit));
            break;
        } catch (const std::exception& e) {
            // A manifest that was read but is wrong says why; an endpoint that gave none does not.
            if (std::string_view(e.what()).find("request to ") != 0 && std::string_view(e.what()) != no_release_text) {
                last_error = e.what();
            }
        }
    }
    if (!release) throw std::runtime_error(last_error.value_or(std::string(no_release_text)));
    auto running = parse_version(config_.current_version);
    // If the running version cannot be parsed there is nothing to compare with, and the release is
    // offered whatever its number.
    if (running && compare_versions(release->version, *running) <= 0) return std::nullopt;

    std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_rid_++;
    // Built before the next line moves the manifest into the map.
    UpdateInfo info{rid, config_.current_version, release->version_text, release->pub_date, release->notes};
    offered_.emplace(rid, std::move(*release));
    return info;
}

void Updater::download_and_install(std::uint32_t rid, const std::function<void(const DownloadEvent&)>& progress) {
    ReleaseManifest release;
    {
        std::lock_guard lock(mutex_);
        auto found = offered_.find(rid);
        if (found == offered_.end()) throw std::runtime_error("no update with this handle was offered");
        // A copy, so the lock can be released before the download and the entry stays for another
        // attempt with the same handle.
        release = found->second;
    }
    // The key is read and the folder tried before anything is downloaded.
    const MinisignKey key = parse_public_key(config_.pubkey);
    StagedFile staged(config_.executable);
    std::string bytes;
    download(
        release.url, config_.http, [&](std::optional<std::uint64_t> length) { progress(DownloadStarted{{length}}); },
        [&](std::string_view chunk) {
            // Each chunk goes both to the disk and to memory, because the signature is checked
            // over the whole download at once.
            staged.write(chunk);
            bytes.append(chunk);
            progress(DownloadProgress{{chunk.size()}});
        });
    progress(DownloadFinished{});
    // A throw here skips the rename, and the destructor of staged deletes the file.
    verify_minisign(key, release.signature, bytes);
    staged.replace_target();
}

}  // namespace zarvo::updater
