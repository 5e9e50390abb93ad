/*
 * Defines plain value types for an offered update and for the stages of a download, then gives
 * each a compile-time description that pairs its members with their wire names. Updater fills the
 * values, and the three stages share one variant so that a progress callback takes a single
 * argument type. Structs and descriptions must be changed together, since a member that describe()
 * does not name is absent from the description.
 */
#pragma once
// What the updater's commands answer and stream to the page (camelCase keys, as the page reads them).

#include "wire/descriptor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zarvo::updater {

/// A newer version on offer, with the handle that "download_and_install" takes.
struct UpdateInfo {
    // Updater::check fills this struct by position, so the order of the members matters: swapping
    // the two optional strings would still compile and exchange their contents. Handles count up
    // from 1, and 0 is just the default.
    std::uint32_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
};

struct DownloadStartedData {
    // Empty when the download reports no length, so a reader cannot count on working out a
    // percentage.
    std::optional<std::uint64_t> content_length;
};
struct DownloadStarted {
    // Updater writes DownloadStarted{{length}}: the outer braces make this struct and the inner
    // ones its data, which works because both are aggregates.
    DownloadStartedData data;
};
struct DownloadProgressData {
    // The size of this chunk alone, not a running total: chunks of 4096 and 1000 bytes are
    // reported as such, and the reader adds them up to 5096.
    std::uint64_t chunk_length = 0;
};
struct DownloadProgress {
    DownloadProgressData data;
};
// Marks the end of the transfer, not of the installation, which follows it.
struct DownloadFinished {};

using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;

}  // namespace zarvo::updater

// These specialisations share the header with their types because a specialisation must be
// declared before the first use that would instantiate the template.
template <>
struct zarvo::wire::Wire<zarvo::updater::UpdateInfo> {
    static constexpr auto describe() {
        using T = zarvo::updater::UpdateInfo;
        return record<T>("UpdateInfo", " A newer version on offer.",
                         field("rid", &T::rid, " The handle of the update, for \"download_and_install\"."),
                         field("currentVersion", &T::current_version), field("version", &T::version),
                         field("date", &T::date, " The publication date-time, as the manifest wrote it."),
                         field("body", &T::body, " The release notes."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::updater::DownloadStartedData> {
    static constexpr auto describe() {
        using T = zarvo::updater::DownloadStartedData;
        return record<T>("DownloadStartedData", "",
                         field("contentLength", &T::content_length, " Bytes to come, when announced."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::updater::DownloadStarted> {
    static constexpr auto describe() {
        return record<zarvo::updater::DownloadStarted>("", "", field("data", &zarvo::updater::DownloadStarted::data));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::updater::DownloadProgressData> {
    static constexpr auto describe() {
        using T = zarvo::updater::DownloadProgressData;
        return record<T>("DownloadProgressData", "", field("chunkLength", &T::chunk_length));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::updater::DownloadProgress> {
    static constexpr auto describe() {
        return record<zarvo::updater::DownloadProgress>("", "", field("data", &zarvo::updater::DownloadProgress::data));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::updater::DownloadFinished> {
    static constexpr auto describe() { return record<zarvo::updater::DownloadFinished>("", ""); }
};

template <>
struct zarvo::wire::Wire<zarvo::updater::DownloadEvent> {
    static constexpr auto describe() {
        using namespace zarvo::updater;
        // A type added to the variant needs its own alternative here, listed in the variant's
        // order like the present ones.
        return tagged_union<DownloadEvent>(
            "DownloadEvent", "event", " The progress of an update's download: its start, each chunk, its end.",
            alternative<DownloadStarted>("Started"), alternative<DownloadProgress>("Progress"),
            alternative<DownloadFinished>("Finished"));
    }
};
