// Where the window's view may go: each row is one navigation as WebKit tells of it, and what the
// user then sees: the document in place, the address in the default browser, or nothing.

#include "host/navigation_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using zarvo::host::Navigation;
using zarvo::host::NavigationKind;
using zarvo::host::NavigationVerdict;

// The verdict rests on the kind of navigation, the address, the user's gesture and the opener's
// answer, and the rows vary these one or two at a time. The player's address shows it: loaded in a
// frame it stays in place with or without a gesture, followed as a link with a gesture it opens
// outside, and as the main document it is refused.
TEST(NavigationRules, FramesLoadInPlaceLinksLeaveAndTheMainFrameStaysHome) {
    // Held once so that the rows for each kind judge the very same address. It lies under
    // "/embed/" and carries a query; the bare origin, in a row of its own, is refused even as a
    // frame.
    const std::string player = "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?modestbranding=1&rel=0";
    struct Case {
        const char* what;
        NavigationKind kind;
        std::string uri;
        bool gesture, opener_allows;
        NavigationVerdict verdict;
    } cases[] = {
        {"the page itself", NavigationKind::load, "zarvo://localhost/index.html", false, false,
         NavigationVerdict::load},
        {"a link within the page", NavigationKind::link, "zarvo://localhost/notebook", true, false,
         NavigationVerdict::load},
        {"a look-alike of the private origin", NavigationKind::load, "zarvo://localhost.evil/x", false, false,
         NavigationVerdict::refuse},
        {"an empty frame", NavigationKind::load, "about:blank", false, false, NavigationVerdict::load},
        {"a frame of inline content", NavigationKind::load, "about:srcdoc", false, false, NavigationVerdict::load},
        {"the video player's frame", NavigationKind::load, player, false, true, NavigationVerdict::load},
        {"the player's frame set while the user inserts the video", NavigationKind::load, player, true, true,
         NavigationVerdict::load},
        {"the player's origin outside its pages", NavigationKind::load, "https://www.youtube-nocookie.com/", false,
         true, NavigationVerdict::refuse},
        {"another site in a frame", NavigationKind::load, "https://example.com/embed/x", false, true,
         NavigationVerdict::refuse},
        {"a link the user follows", NavigationKind::link, "https://example.com/a", true, true,
         NavigationVerdict::open_outside},
        {"a link to the player's page the user follows", NavigationKind::link, player, true, true,
         NavigationVerdict::open_outside},
        {"a link followed without the user", NavigationKind::link, "https://example.com/a", false, true,
         NavigationVerdict::refuse},
        {"a link the opener refuses", NavigationKind::link, "file:///etc/passwd", true, false,
         NavigationVerdict::refuse},
        {"a download link the user follows", NavigationKind::link, "data:application/pdf;base64,JVBERi0=", true, false,
         NavigationVerdict::download},
        {"a link to data the page made", NavigationKind::link, "blob:zarvo://localhost/3f1c", true, false,
         NavigationVerdict::download},
        {"data followed without the user", NavigationKind::link, "data:text/plain,x", false, false,
         NavigationVerdict::refuse},
        {"a frame sent to data", NavigationKind::load, "data:text/html,x", true, false, NavigationVerdict::refuse},
        {"a new window the user asks for", NavigationKind::new_window, "https://example.com/a", true, true,
         NavigationVerdict::open_outside},
        {"a new window of the page itself", NavigationKind::new_window, "zarvo://localhost/index.html", true, false,
         NavigationVerdict::refuse},
        {"a new window of the player", NavigationKind::new_window, player, false, true, NavigationVerdict::refuse},
        {"the main frame's own page", NavigationKind::main_document, "zarvo://localhost/index.html", false, false,
         NavigationVerdict::load},
        {"the main frame sent to the player", NavigationKind::main_document, player, false, true,
         NavigationVerdict::refuse},
        {"the main frame sent to another site", NavigationKind::main_document, "https://example.com/", true, true,
         NavigationVerdict::refuse},
    };
    // A failed row does not end the loop, so one run shows every row that a changed rule upsets;
    // `what` tells them apart, since several share an address.
    for (const auto& c : cases) {
        EXPECT_EQ(zarvo::host::judge_navigation(Navigation{c.kind, c.uri, c.gesture}, c.opener_allows), c.verdict)
            << c.what;
    }
}

}  // namespace
