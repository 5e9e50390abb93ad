/*
 * Checks, without starting a host, how command names and link addresses are judged against the one
 * resolved main capability. The first test passes a name and a caller through the gate and
 * compares the outcome with a table: refused with an exact text, split into plug-in and command,
 * or left to the application. The second looks at the capability's own table of grants, and the
 * third asks which addresses may be opened. The tests share no state of their own, so they can run
 * in any order.
 */
#include "host/capability.hpp"

#include <gtest/gtest.h>

namespace {

using zarvo::host::Caller;
using zarvo::host::gate_command;
using zarvo::host::GateDecision;
using zarvo::host::main_capability;

// A refusal's text is part of what is checked. A name that is not granted, even one of an unknown
// plug-in, gives the ACL text with the full name in it, while "plugin:log|log" gives "plugin log
// not found".
TEST(CommandGate, RefusesAndPassesWithTheExactTexts) {
    const Caller main{"main", true};
    // This caller and the next each differ from `main` in one value, so their refused
    // "plugin:fs|read_text_file" rows show that the label and the flag each matter alone.
    const Caller other_window{"other", true};
    const Caller foreign_page{"main", false};
    struct Case {
        const char* name;
        Caller caller;
        GateDecision::Kind kind;
        const char* detail;  // the error, or "plugin|command"
    } cases[] = {
        {"plugin:opener|open_path", main, GateDecision::Kind::refused,
         "Command plugin:opener|open_path not allowed by ACL"},
        {"plugin:log|log", main, GateDecision::Kind::refused, "plugin log not found"},
        {"plugin:fs|read_text_file", main, GateDecision::Kind::plugin, "fs|read_text_file"},
        {"plugin:fs|scope-app-index", main, GateDecision::Kind::plugin, "fs|scope-app-index"},
        {"plugin:fs|write_file", main, GateDecision::Kind::refused, "Command plugin:fs|write_file not allowed by ACL"},
        {"plugin:fs|read_text_file", other_window, GateDecision::Kind::refused,
         "Command plugin:fs|read_text_file not allowed by ACL"},
        {"plugin:fs|read_text_file", foreign_page, GateDecision::Kind::refused,
         "Command plugin:fs|read_text_file not allowed by ACL"},
        {"plugin:window|start_dragging", main, GateDecision::Kind::plugin, "window|start_dragging"},
        {"plugin:window|internal_toggle_maximize", main, GateDecision::Kind::plugin, "window|internal_toggle_maximize"},
        {"plugin:window|close", main, GateDecision::Kind::refused, "Command plugin:window|close not allowed by ACL"},
        {"plugin:dialog|open", main, GateDecision::Kind::plugin, "dialog|open"},
        {"plugin:process|restart", main, GateDecision::Kind::plugin, "process|restart"},
        {"plugin:nope|x", main, GateDecision::Kind::refused, "Command plugin:nope|x not allowed by ACL"},
        // The application's own commands pass whatever calls them.
        {"get_shell_env_status", foreign_page, GateDecision::Kind::application, ""},
        {"no_such_command", other_window, GateDecision::Kind::application, ""},
    };
    for (const auto& c : cases) {
        GateDecision decision = gate_command(main_capability(), c.name, c.caller);
        EXPECT_EQ(decision.kind, c.kind) << c.name;
        // The meaning of `detail` follows the expected kind. An application row compares the kind
        // alone, so its empty text is never looked at.
        if (c.kind == GateDecision::Kind::refused) {
            EXPECT_EQ(decision.error, c.detail) << c.name;
        }
        if (c.kind == GateDecision::Kind::plugin) {
            // The "plugin:" prefix is gone after the split: "plugin:dialog|open" gives "dialog"
            // and "open", joined again here as "dialog|open".
            EXPECT_EQ(decision.plugin + "|" + decision.command, c.detail);
        }
    }
}

TEST(CommandGate, TheResolvedCapabilityHasItsKeysAndGrants) {
    const auto& allowed = main_capability().allowed;
    std::size_t grants = 0;
    std::size_t doubled = 0;
    for (const auto& [key, list] : allowed) {
        grants += list.size();
        // The comparison adds 1 for a list of exactly two grants and 0 for any other length.
        doubled += list.size() == 2;
    }
    // The documented capability's 118 keys and 125 grants, with "watch" and "unwatch" of "fs" and
    // "listen_close_requests" of "window".
    EXPECT_EQ(allowed.size(), 121u);
    EXPECT_EQ(grants, 128u);
    // The three totals fit together: 7 keys with two grants make 14, and the other 114 keys with
    // one each bring the sum to 128. A grant added to or dropped from an existing key changes the
    // sum though the number of keys stays 121.
    EXPECT_EQ(doubled, 7u);
    // Every plug-in command the frontend calls is granted.
    for (const char* key : {"plugin:fs|read_dir",
                            "plugin:fs|exists",
                            "plugin:fs|read_text_file",
                            "plugin:fs|write_text_file",
                            "plugin:fs|mkdir",
                            "plugin:fs|rename",
                            "plugin:fs|remove",
                            "plugin:fs|copy_file",
                            "plugin:fs|watch",
                            "plugin:fs|unwatch",
                            "plugin:path|join",
                            "plugin:path|dirname",
                            "plugin:path|basename",
                            "plugin:dialog|open",
                            "plugin:dialog|confirm",
                            "plugin:clipboard-manager|write_text",
                            "plugin:opener|open_url",
                            "plugin:updater|check",
                            "plugin:updater|download_and_install",
                            "plugin:process|restart",
                            "plugin:process|exit",
                            "plugin:window|listen_close_requests",
                            "plugin:log|log",
                            "plugin:event|listen"}) {
        // Having a key here does not mean the gate passes the command: "plugin:log|log" is
        // present, yet the first test expects its refusal.
        EXPECT_TRUE(allowed.contains(key)) << key;
    }
}

TEST(OpenerUrls, OnlyWebMailAndPhoneLinksOpen) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.org/a/b?c#d", true},
        {"http://example.org", true},
        {"mailto:ana@example.org", true},
        {"tel:+123", true},
        {"file:///etc/passwd", false},
        {"HTTPS://example.org", false},  // case-sensitive
        {"javascript:alert(1)", false},
        {"zarvo://localhost/", false},
        {"https:", false},
        {" https://x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zarvo::host::opener_url_allowed(main_capability(), c.url), c.allowed) << c.url;
}

}  // namespace
