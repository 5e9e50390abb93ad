#pragma once
// Where the window's view may go: WebKit's policy requests told as the navigations that
// host/navigation_rules.hpp judges, and its verdicts applied (a link that leaves is opened in
// the default browser).

#include "host/desktop.hpp"

#include <webkit2/webkit2.h>

namespace zarvo::host {

/// Decides one policy request of the view ("decide-policy"); `desktop` opens the links that leave.
gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Desktop& desktop);

}  // namespace zarvo::host
