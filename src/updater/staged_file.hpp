#pragma once
// A new version of the installed program, written to a temporary file beside it and put in its
// place in one rename, so the program on disk is always whole: the old one until the rename, the
// new one after. Until then nothing touches the installed file.

#include <filesystem>
#include <string_view>

namespace zarvo::updater {

class StagedFile {
public:
    /// Creates the temporary file in the folder of `target`; throws std::runtime_error when the
    /// folder cannot be written, before anything is downloaded.
    explicit StagedFile(std::filesystem::path target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void write(std::string_view bytes);

    /// Gives the file the target's permission bits, flushes it to the disk and renames it over
    /// the target. Throws std::runtime_error and leaves the target untouched on failure.
    void replace_target();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;
    bool placed_ = false;
};

}  // namespace zarvo::updater
