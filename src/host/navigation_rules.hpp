#pragma once
// Where the window's view may go. The private origin and the blank documents of embedded frames
// load in place, and so does the rich-text editor's video player in its frame; a web link the
// user follows goes to the default browser after the opener's check, one to data the page holds
// (a "download" link's data: or blob: address) is saved where the user says; nothing else navigates, no
// new window opens, and the main frame never shows a document from outside the private origin.
// Kept free of WebKit so that the rule reads, and is tested, as a table; inline, since the window
// module that applies it takes from the program only what the program itself uses.

#include <string_view>

namespace zarvo::host {

inline constexpr std::string_view private_origin = "zarvo://localhost";

/// The one origin whose pages load in a frame of the page: the privacy-enhanced video player,
/// whose pages are those under `video_player_pages`.
inline constexpr std::string_view video_player_origin = "https://www.youtube-nocookie.com";
inline constexpr std::string_view video_player_pages = "https://www.youtube-nocookie.com/embed/";

/// Whether `uri` is the private origin or a page under it.
inline bool is_private_page(std::string_view uri) {
    return uri.starts_with(private_origin) &&
           (uri.size() == private_origin.size() || uri[private_origin.size()] == '/');
}

enum class NavigationKind {
    /// A link followed or a form sent, in any frame.
    link,
    /// Any other navigation of the main frame or a subframe: a frame's address set, a reload, a
    /// script's change of address.
    load,
    /// A request for a new window.
    new_window,
    /// The main frame's own document has answered and is about to be shown.
    main_document,
};

enum class NavigationVerdict { load, open_outside, download, refuse };

struct Navigation {
    NavigationKind kind;
    std::string_view uri;
    bool user_gesture = false;
};

/// What the view does with `navigation`; `opener_allows` is the opener's verdict on `uri`.
inline NavigationVerdict judge_navigation(const Navigation& navigation, bool opener_allows) {
    const std::string_view uri = navigation.uri;
    if (navigation.kind == NavigationKind::main_document)
        return is_private_page(uri) ? NavigationVerdict::load : NavigationVerdict::refuse;
    // Data the page itself holds, followed by the user: the page offers it as a file to keep.
    if (navigation.kind == NavigationKind::link && navigation.user_gesture &&
        (uri.starts_with("data:") || uri.starts_with("blob:")))
        return NavigationVerdict::download;
    const bool in_place = navigation.kind != NavigationKind::new_window;
    if (in_place && (is_private_page(uri) || uri == "about:blank" || uri == "about:srcdoc"))
        return NavigationVerdict::load;
    // The player's frame is given its address by the page, within a user's gesture when the
    // video was just inserted; a link followed to the same origin is still the user's to open.
    // Should a script send the main frame there, its answer is refused as a main document.
    if (navigation.kind == NavigationKind::load && uri.starts_with(video_player_pages)) return NavigationVerdict::load;
    if (navigation.user_gesture && opener_allows) return NavigationVerdict::open_outside;
    return NavigationVerdict::refuse;
}

}  // namespace zarvo::host
