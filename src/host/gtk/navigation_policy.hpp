#pragma once
// Where the window's view may go: the private origin and the blank documents of embedded frames
// load in place; a web link the user follows goes to the default browser after the opener's
// check; nothing else navigates and no new window opens.

#include "host/desktop.hpp"

#include <webkit2/webkit2.h>

namespace zarvo::host {

/// Decides one policy request of the view ("decide-policy"); `desktop` opens the links that leave.
gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Desktop& desktop);

}  // namespace zarvo::host
