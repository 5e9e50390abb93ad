/*
 * Decides whether a page's call may run by looking up its full name in a fixed table of grants.
 * The table is resolved once into a map from "plugin:<plug-in>|<command>" to grants, together with
 * the file scope and the URL patterns that apply after the gate. A plug-in call passes three
 * checks in order: no matching denial, at least one matching grant, and a registered plug-in. The
 * verdict then names the plug-in and command to run, or carries the error text. The resolved
 * capability is const, so callers share one copy.
 */
#include "host/capability.hpp"

#include "host/wildcard.hpp"

#include <algorithm>
#include <array>
#include <fnmatch.h>
#include <functional>

namespace zarvo::host {
namespace {

// One row of the table. The views point at string literals, which live as long as the program;
// text built at run time would dangle here.
struct PluginGrants {
    std::string_view plugin;
    std::vector<std::string_view> commands;
};

// The union of the granted permissions, resolved. A command granted by two permissions appears
// twice and carries two identical grants. Beside the read and write permissions, "fs" grants
// "allow-watch" and "allow-unwatch", so the files tree follows changes made by cells, the terminal
// and other programs; a watched path passes the same scope as every other file call. "window"
// grants "listen_close_requests", so the close button asks before unsaved documents are lost.
const std::vector<PluginGrants>& granted_commands() {
    static const std::vector<PluginGrants> table = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "framework_version", "version"}},
        {"clipboard-manager", {"write_text"}},
        {"dialog", {"ask", "confirm", "message", "open", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"copy_file",
          "exists",
          "exists",
          "mkdir",
          "mkdir",
          "read_dir",
          "read_dir",
          "read_file",
          "read_text_file",
          "read_text_file",
          "read_text_file_lines",
          "read_text_file_lines_next",
          "remove",
          "rename",
          "scope-app-index",
          "scope-app-recursive",
          "stat",
          "unwatch",
          "watch",
          "write_text_file"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"log", {"log"}},
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"opener", {"open_url", "open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"process", {"exit", "restart", "restart"}},
        {"resources", {"close"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
          "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"available_monitors",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "listen_close_requests",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "start_dragging",
          "theme",
          "title"}},
    };
    return table;
}

ResolvedCapability resolve_main_capability() {
    ResolvedCapability capability;
    for (const auto& [plugin, commands] : granted_commands()) {
        for (auto command : commands) {
            // The key has the same form as the name the page sends, so the gate needs one exact
            // lookup and no parsing. "fs" with "exists" gives "plugin:fs|exists"; as the table
            // lists it twice, that key holds two equal grants, and one match is enough.
            capability.allowed["plugin:" + std::string(plugin) + "|" + std::string(command)].push_back(
                CommandGrant{{"main"}});
        }
    }
    // ".gitignore" is let through by name so that "Add to .gitignore" works although other
    // hidden files and folders stay out of reach.
    capability.fs_scope.allowed = {"**", "**/.gitignore"};
    capability.opener_urls = {"mailto:*", "tel:*", "http://*", "https://*"};
    return capability;
}

// True when at least one pattern of one grant fits the caller's window label. An empty grant list
// therefore matches nobody.
bool grant_matches(const std::vector<CommandGrant>& grants, const Caller& caller) {
    // This comes before the label test, so a foreign page shown in the window "main" gets no grant
    // from that label.
    if (!caller.local_page) return false;
    return std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& grant) {
        return std::any_of(grant.windows.begin(), grant.windows.end(), [&](const std::string& pattern) {
            // fnmatch returns 0 on a match and another value on a mismatch or an error, so a
            // malformed pattern grants nothing. The pattern "main" fits the label "main" but not
            // "main2".
            return ::fnmatch(pattern.c_str(), caller.window_label.c_str(), 0) == 0;
        });
    });
}

}  // namespace

const ResolvedCapability& main_capability() {
    // Resolved on the first call; the language runs this initialisation once even when threads
    // race to it. The returned reference stays valid until the program exits.
    static const ResolvedCapability capability = resolve_main_capability();
    return capability;
}

bool plugin_registered(std::string_view plugin) {
    static constexpr std::array<std::string_view, 15> registered = {
        "opener", "dialog", "fs",   "clipboard-manager", "process", "updater", "app",    "event",
        "image",  "menu",   "path", "resources",         "tray",    "webview", "window",
    };
    return std::find(registered.begin(), registered.end(), plugin) != registered.end();
}

GateDecision gate_command(const ResolvedCapability& capability, std::string_view name, const Caller& caller) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return {GateDecision::Kind::application, {}, {}, {}};
    auto refuse = [](std::string text) { return GateDecision{GateDecision::Kind::refused, {}, {}, std::move(text)}; };
    const std::string key(name);
    // Denials are looked at first, so one outweighs a grant of the same command. A page that is
    // not local matches no denial, yet is still refused below because it matches no grant either.
    if (auto denied = capability.denied.find(key); denied != capability.denied.end()) {
        if (grant_matches(denied->second, caller)) return refuse("Command " + key + " not allowed by ACL");
    }
    // An unknown command and one granted only to other windows get the same text, so the answer
    // does not tell them apart.
    auto allowed = capability.allowed.find(key);
    if (allowed == capability.allowed.end() || !grant_matches(allowed->second, caller)) {
        return refuse("Command " + key + " not allowed by ACL");
    }
    std::string_view rest = name.substr(prefix.size());
    // "plugin:fs|read_file" leaves "fs|read_file" with the bar at 2, giving "fs" and "read_file".
    // Without a bar the whole rest is the plug-in and the command is empty.
    std::size_t bar = rest.find('|');
    std::string plugin(rest.substr(0, bar));
    std::string command(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
    // A grant alone is not enough: "plugin:log|log" is in the table, but "log" is not among the
    // registered plug-ins, so that call ends here with "plugin log not found".
    if (!plugin_registered(plugin)) return refuse("plugin " + plugin + " not found");
    return {GateDecision::Kind::plugin, std::move(plugin), std::move(command), {}};
}

bool opener_url_allowed(const ResolvedCapability& capability, std::string_view url) {
    return std::any_of(capability.opener_urls.begin(), capability.opener_urls.end(), [&](const std::string& pattern) {
        return wildcard_match(pattern, url, false, std::equal_to<char>());
    });
}

}  // namespace zarvo::host
