#pragma once
// The updater: asks the update server for its manifest, offers a newer version, and installs a
// download only once its signature checks out, by replacing the program's own executable.

#include "updater/http.hpp"
#include "updater/records.hpp"
#include "updater/manifest.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::updater {

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    /// Base64 of the minisign public-key file that signs every update.
    std::string pubkey;
    std::string current_version;
    /// The installed program that an update replaces.
    std::filesystem::path executable;
    HttpOptions http;
};

class Updater {
public:
    explicit Updater(UpdaterConfig config);

    /// The newer version the first answering endpoint offers, or none. Throws std::runtime_error
    /// with the check's error text.
    std::optional<UpdateInfo> check();

    /// Downloads update `rid`, verifies it and replaces the executable, reporting on `progress`.
    void download_and_install(std::uint32_t rid, const std::function<void(const DownloadEvent&)>& progress);

private:
    UpdaterConfig config_;
    std::mutex mutex_;
    std::uint32_t next_rid_ = 1;
    std::map<std::uint32_t, ReleaseManifest> offered_;
};

}  // namespace zarvo::updater
