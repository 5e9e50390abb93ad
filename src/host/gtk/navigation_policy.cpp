#include "host/gtk/navigation_policy.hpp"

#include "host/capability.hpp"
#include "host/gtk/page_schemes.hpp"

#include <string>
#include <string_view>

namespace zarvo::host {

gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Desktop& desktop) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view text = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_private_page(uri) || text == "about:blank" || text == "about:srcdoc")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (webkit_navigation_action_is_user_gesture(action) && opener_url_allowed(main_capability(), text)) {
        desktop.open_url(std::string(text));
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace zarvo::host
