/*
 * Turns a WebKit policy request into a `Navigation`, has `judge_navigation` give the verdict and
 * carries it out on the decision. Navigations and new windows are judged before they start, a main
 * document once more when its response arrives. Returning TRUE tells WebKit that the decision is
 * made; FALSE leaves it to WebKit's default.
 */
#include "host/gtk/navigation_policy.hpp"

#include "host/capability.hpp"
#include "host/navigation_rules.hpp"

#include <string>
#include <string_view>

namespace zarvo::host {
namespace {

// The request type is tested first, so a clicked link that asks for a new window counts as
// `new_window`, not `link`. Reloads, history moves and navigations started by script fall to
// `load`.
NavigationKind kind_of(WebKitNavigationAction* action, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return NavigationKind::new_window;
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationKind::link;
    default: return NavigationKind::load;
    }
}

// A verdict other than `load` or `download` stops the navigation in the view, `open_outside`
// included.
gboolean apply(WebKitPolicyDecision* decision, NavigationVerdict verdict) {
    if (verdict == NavigationVerdict::load)
        webkit_policy_decision_use(decision);
    else if (verdict == NavigationVerdict::download)
        webkit_policy_decision_download(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Desktop& desktop) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A navigation decision does not tell the main frame from a subframe; its document's
        // answer does, and the main frame's is judged here before it is shown.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        const Navigation main_document{NavigationKind::main_document, uri ? uri : ""};
        // An accepted document is still left to WebKit's default handling of the response; any
        // other verdict, even `download`, becomes a refusal.
        if (judge_navigation(main_document, false) == NavigationVerdict::load) return FALSE;
        return apply(decision, NavigationVerdict::refuse);
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const Navigation navigation{kind_of(action, type), uri ? uri : "",
                                webkit_navigation_action_is_user_gesture(action) != FALSE};
    const NavigationVerdict verdict =
        judge_navigation(navigation, opener_url_allowed(main_capability(), navigation.uri));
    // The view itself stays where it is: `apply` then ignores this navigation, whether or not the
    // browser could be started.
    if (verdict == NavigationVerdict::open_outside) desktop.open_url(std::string(navigation.uri));
    return apply(decision, verdict);
}

}  // namespace zarvo::host
