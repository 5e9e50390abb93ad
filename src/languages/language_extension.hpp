#pragma once
// A language extension: which server program serves a language, how it is provided, what must be
// on the machine to install it, and where an installed copy lives.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/child_groups.hpp"

namespace zarvo::languages {

enum class ProvisionKind { release_binary = 0, pip_venv = 1, julia_package = 2, r_package = 3 };

/// A program that must be found on PATH before an extension can be installed.
struct LanguageRequirement {
    std::vector<std::string> programs;  ///< any one of them satisfies the requirement
    std::string display;
    std::optional<std::string> hint;
};

/// Where managed tools live, the PATH along which requirements and tools are searched, and where
/// the programs an install runs are recorded (none: they run unrecorded).
struct LanguageContext {
    std::filesystem::path data_dir;
    std::string path_env;
    std::shared_ptr<runtime::ChildGroups> installs;
};

enum class LanguageErrorKind { not_found, unavailable, io };

/// A failure of an extension's operation; the commands turn it into the error record of the same kind.
struct LanguageError {
    LanguageErrorKind kind = LanguageErrorKind::io;
    std::string message;
    bool operator==(const LanguageError&) const = default;
};

class LanguageExtension {
public:
    virtual ~LanguageExtension() = default;

    virtual std::string id() const = 0;
    virtual std::string language() const = 0;
    /// The program name searched for in environments and on PATH.
    virtual std::string command() const = 0;
    /// Called on every extension that matches a request before the candidates are sorted.
    virtual void prepare() {}
    virtual ProvisionKind provision_kind() const = 0;
    /// Lower is tried first.
    virtual std::uint16_t priority() const = 0;
    virtual std::vector<LanguageRequirement> requirements() const = 0;
    /// The pinned version the application installs, if it installs one.
    virtual std::optional<std::string> version() const = 0;
    virtual std::vector<std::string> args() const = 0;
    /// The absolute path of the application-installed server when it is present and its install has
    /// finished.
    virtual std::optional<std::filesystem::path> managed_binary(const LanguageContext& context) const;
    /// Installs the server; throws LanguageError.
    virtual boost::asio::awaitable<void> install(LanguageContext context);
    /// Removes the installed server; throws LanguageError.
    virtual void uninstall(const LanguageContext& context);
};

/// Whether `path` is a regular file, symbolic links followed; errors count as no.
bool regular_file_exists(const std::filesystem::path& path);

}  // namespace zarvo::languages
