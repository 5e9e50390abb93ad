#pragma once
// The records of kernel provisioning: installation progress, streamed to the frontend over a
// channel, the error of the provisioning commands, and their managed state.

#include "runtime/child_groups.hpp"
#include "wire/descriptor.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace zarvo::kernels {

struct InstallStatus {
    std::string message;
};

struct InstallDownload {
    std::string package;
    std::optional<double> fraction;  ///< none (null on the wire) where no fraction is known
};

using InstallProgress = std::variant<InstallStatus, InstallDownload>;

/// The error of the kernel-provisioning commands and kernel extensions; the command answers with
/// its message text.
class KernelsError : public std::runtime_error {
public:
    /// No extension serves the language: "no kernel available for {language}".
    static KernelsError no_kernel(std::string_view language) {
        return KernelsError("no kernel available for " + std::string(language));
    }
    /// Refused before anything ran: "unavailable: {reason}".
    static KernelsError unavailable(std::string_view reason) {
        return KernelsError("unavailable: " + std::string(reason));
    }
    /// A provisioning step failed; its message goes to the frontend unchanged.
    static KernelsError failed(std::string message) { return KernelsError(std::move(message)); }

private:
    explicit KernelsError(std::string message) : std::runtime_error(std::move(message)) {}
};

/// The managed state handed to the kernel-provisioning commands. Every call works on the environment
/// it is given; what is kept is the programs the installs and removals run, which quitting ends.
struct KernelManager {
    std::shared_ptr<runtime::ChildGroups> installs = std::make_shared<runtime::ChildGroups>();
};

}  // namespace zarvo::kernels

template <>
struct zarvo::wire::Wire<zarvo::kernels::InstallStatus> {
    static constexpr auto describe() {
        return record<zarvo::kernels::InstallStatus>("", "", field("message", &zarvo::kernels::InstallStatus::message));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::kernels::InstallDownload> {
    static constexpr auto describe() {
        using D = zarvo::kernels::InstallDownload;
        return record<D>("", "", field("package", &D::package), field("fraction", &D::fraction));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::kernels::InstallProgress> {
    static constexpr auto describe() {
        using namespace zarvo::kernels;
        return tagged_union<InstallProgress>(
            "InstallProgress", "kind",
            " Progress emitted while a kernel installs, streamed to the frontend over a\n"
            " channel. `Status` is the current phase (the slow `conda` solve has no\n"
            " percentage, so it's text); `Download` carries a per-package fraction for the\n"
            " determinate bar.",
            alternative<InstallStatus>("status"), alternative<InstallDownload>("download"));
    }
};
