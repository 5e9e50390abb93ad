#pragma once
// The records the plug-ins answer with and the options they hand the desktop, each answer record
// with its wire description beside it (camelCase keys, as the page's wrappers read them).

#include "ipc/events.hpp"
#include "wire/descriptor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::host {

/// One entry of a folder listing; a symbolic link is described as the link, not its target.
struct DirEntry {
    std::string name;
    bool is_directory = false;
    bool is_file = false;
    bool is_symlink = false;
};

/// What "stat" tells of one path; a symbolic link is described as the link, not its target.
struct FileInfo {
    bool is_file = false;
    bool is_directory = false;
    bool is_symlink = false;
    std::uint64_t size = 0;
    /// Milliseconds since the epoch.
    std::optional<std::int64_t> mtime;
};

/// The watched folders whose entries changed since the watch's previous notice.
struct WatchEvent {
    std::vector<std::string> paths;
};

/// The window's close button was pressed while the page listens for it: the page decides whether
/// the window closes.
struct WindowCloseRequested {
    std::string label;
};

/// How a question is shown.
enum class DialogKind { info, warning, error };

/// A file or folder chooser, as the page asks for it.
struct OpenDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
};

/// A question with a yes and a no.
struct MessageDialogOptions {
    std::string message;
    std::optional<std::string> title;
    std::optional<DialogKind> kind;
};

}  // namespace zarvo::host

template <>
struct zarvo::wire::Wire<zarvo::host::DirEntry> {
    static constexpr auto describe() {
        using T = zarvo::host::DirEntry;
        return record<T>("DirEntry", " One entry of a folder listing.", field("name", &T::name),
                         field("isDirectory", &T::is_directory), field("isFile", &T::is_file),
                         field("isSymlink", &T::is_symlink, " The entry is a symbolic link (not followed)."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::host::FileInfo> {
    static constexpr auto describe() {
        using T = zarvo::host::FileInfo;
        return record<T>("FileInfo", " What is known of one path; a symbolic link is described as itself.",
                         field("isFile", &T::is_file), field("isDirectory", &T::is_directory),
                         field("isSymlink", &T::is_symlink), field("size", &T::size),
                         field("mtime", &T::mtime, " Last modification, in milliseconds since the epoch."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::host::WatchEvent> {
    static constexpr auto describe() {
        using T = zarvo::host::WatchEvent;
        return record<T>("WatchEvent", " Folders of one watch whose entries changed.",
                         field("paths", &T::paths, " Each as the watch named it."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::host::WindowCloseRequested> {
    static constexpr auto describe() {
        using T = zarvo::host::WindowCloseRequested;
        return record<T>("WindowCloseRequested",
                         " The window's close button was pressed; the window stays until the page closes it.",
                         field("label", &T::label, " The window's label."));
    }
};

template <>
struct zarvo::ipc::EventName<zarvo::host::WindowCloseRequested> {
    static constexpr std::string_view value = "window-close-requested";
};

template <>
struct zarvo::wire::Wire<zarvo::host::DialogKind> {
    static constexpr auto describe() {
        using E = zarvo::host::DialogKind;
        return enumeration<E>("DialogKind", "", value(E::info, "info"), value(E::warning, "warning"),
                              value(E::error, "error"));
    }
};
