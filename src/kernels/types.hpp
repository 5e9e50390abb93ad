#pragma once
// Progress of a kernel installation, streamed to the frontend over a channel.

#include "wire/descriptor.hpp"

#include <string>
#include <variant>

namespace zarvo::kernels {

struct InstallStatus {
    std::string message;
};

struct InstallDownload {
    std::string package;
    double fraction = 0;
};

using InstallProgress = std::variant<InstallStatus, InstallDownload>;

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
