/*
 * Compares what command_registry() returns with two hand-written tables: one of names, argument
 * names and async flags, one of documentation texts. The first test checks the two name lists
 * whole before it walks them side by side by index, so an added, dropped or moved command stops it
 * there. The second looks commands up by name and so doesn't depend on their order. Both read
 * descriptions and run no command, so neither needs a host process.
 */
#include "lib.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvo {
namespace {

// One expected command, cut down to what the first test compares. The vectors compare by position,
// so the argument names must stand in the order in which the registry declares them.
struct Row {
    std::string name;
    std::vector<std::string> args;
    // Stated per row because it doesn't follow from the arguments: list_kernel_specs and
    // list_active_kernels both take none, yet the first is false and the second true.
    bool is_async;
};

// The commands the frontend's bindings are generated from, in the order the bindings list them.
const std::vector<Row>& expected_registry() {
    // Built on the first call and kept for the rest of the run, so the reference returned here,
    // and references to single rows such as the one in the comparing loop, stay valid between
    // calls.
    static const std::vector<Row> rows = {
        {"list_kernel_specs", {}, false},
        {"connect_kernel", {"kernel", "notebook_path"}, true},
        {"disconnect_kernel", {"session_id"}, true},
        {"interrupt_kernel", {"session_id"}, true},
        {"restart_kernel", {"session_id"}, true},
        {"execute_request", {"session_id", "cell_id", "code"}, true},
        {"get_completions", {"session_id", "code", "cursor_pos"}, true},
        {"get_inspect", {"session_id", "code", "cursor_pos", "detail_level"}, true},
        {"send_comm_msg", {"session_id", "comm_id", "data"}, true},
        {"list_active_kernels", {}, true},
        {"discover_environments", {"workspace_roots"}, true},
        {"discover_kernels_with_envs", {"workspace_roots"}, true},
        {"install_kernel", {"language", "environment", "on_progress"}, true},
        {"kernel_install_status", {"language", "environment"}, true},
        {"uninstall_kernel", {"language", "environment"}, true},
        {"watch_active_environment", {"prefix", "python_path"}, false},
        {"get_lsp_settings", {}, false},
        {"save_lsp_settings", {"settings"}, false},
        {"resolve_lsp_server", {"request"}, false},
        {"acquire_lsp_server", {"request"}, true},
        {"release_lsp_server", {"server_id"}, true},
        {"restart_lsp_server", {"server_id"}, true},
        {"start_lsp_server", {"command", "args", "root_uri", "language"}, true},
        {"stop_lsp_server", {"server_id"}, true},
        {"send_lsp_message", {"server_id", "message"}, true},
        {"list_lsp_servers", {}, false},
        {"managed_server_status", {}, false},
        {"install_managed_server", {"id"}, true},
        {"uninstall_managed_server", {"id"}, false},
        {"basedpyright_status", {}, false},
        {"install_basedpyright", {}, true},
        {"parse_table", {"path"}, true},
        {"fs_search", {"root", "query", "limit"}, true},
        {"search_in_files", {"root", "query", "options"}, true},
        {"search_in_files_streaming", {"root", "query", "options", "on_event"}, true},
        {"cancel_content_search", {}, true},
        {"fetch_link_metadata", {"url"}, true},
        {"spawn_terminal", {"shell", "cwd", "cols", "rows"}, false},
        {"write_terminal", {"session_id", "data"}, false},
        {"resize_terminal", {"session_id", "cols", "rows"}, false},
        {"kill_terminal", {"session_id"}, false},
        {"list_terminals", {}, false},
        {"get_shell_env_status", {}, false},
    };
    return rows;
}

TEST(CommandRegistry, ListsEveryCommandInOrderWithItsArgumentsAndHowItRuns) {
    // Held in a named local because the loops below keep references into its commands, which must
    // not outlive it.
    const ipc::CommandSet registry = command_registry();
    std::vector<std::string> names;
    for (const auto& command : registry.commands()) names.push_back(command.description.name);
    std::vector<std::string> expected_names;
    for (const auto& row : expected_registry()) expected_names.push_back(row.name);
    // Fatal, because the loop below uses one index for both lists. Equal name lists mean equal
    // lengths and the same command at each position, so the remaining checks compare like with
    // like.
    ASSERT_EQ(names, expected_names);

    for (std::size_t i = 0; i < expected_names.size(); ++i) {
        const auto& description = registry.commands()[i].description;
        const Row& row = expected_registry()[i];
        // The checks in this loop print bare values; the trace adds the name of the command they
        // belong to.
        SCOPED_TRACE(row.name);
        std::vector<std::string> args;
        // The arguments come as pairs of name and type, and the names alone go into the
        // comparison.
        for (const auto& [name, type] : description.args) args.push_back(name);
        EXPECT_EQ(args, row.args);
        EXPECT_EQ(description.is_async, row.is_async);
        // Every command but the shell status answers an ok/error pair.
        EXPECT_EQ(static_cast<bool>(description.error_type), row.name != "get_shell_env_status");
    }
}

TEST(CommandRegistry, DocumentsTheTwelveCommandsThatCarryDocumentation) {
    const ipc::CommandSet registry = command_registry();
    // Texts are compared byte for byte, with the blank that starts each line and the newline
    // between lines, so even rewrapping a text needs a matching change here. The order of the
    // entries is free.
    const std::vector<std::pair<std::string, std::string>> documented = {
        {"managed_server_status",
         " Install state of every app-managed GitHub-binary language server (ty, ruff, texlab)."},
        {"install_managed_server",
         " Download, verify, and install an app-managed language tool by id.\n"
         " Idempotent \u2014 a no-op if the pinned version is already installed."},
        {"uninstall_managed_server",
         " Remove an installed app-managed language tool by id.\n"
         " Idempotent \u2014 a no-op if nothing is installed for that id."},
        {"basedpyright_status",
         " State of the zarvo-managed Python env: whether the venv exists and whether\n"
         " basedpyright is installed into it."},
        {"install_basedpyright",
         " Provision the zarvo Python venv (created from the user's Python if missing)\n"
         " and install basedpyright into it. Idempotent."},
        {"parse_table", " Load + parse a tabular file off the UI thread."},
        {"search_in_files_streaming",
         " Streaming variant of `search_in_files`: emits one `SearchEvent::Match` per\n"
         " matching file as the parallel walk discovers it, then a `SearchEvent::Done`.\n"
         " The frontend renders results incrementally rather than waiting for the whole\n"
         " tree to be scanned."},
        {"fs_search", " Fuzzy/substring file-name search across the workspace root."},
        {"search_in_files", " Grep file contents across the workspace root."},
        {"cancel_content_search",
         " Supersede any in-flight streaming search (e.g. when the query is cleared or\n"
         " the search panel unmounts), so its walk quits promptly."},
        {"fetch_link_metadata",
         " Fetch `url` and extract link-card metadata. Returns `Err` on any\n"
         " network/parse failure so the frontend can fall back to a plain-URL view."},
        {"get_shell_env_status",
         " Read-only accessor for the current PATH-resolution outcome. Reads the shared\n"
         " [`ResolvedEnv`] so the value tracks the background refresh, not just the\n"
         " launch-time seed."},
    };
    // The lookups below would not notice a documented command that is absent from the table. With
    // the count fixed at 12 and 12 table entries each matching a non-empty text, the two sets have
    // to be the same; documenting another command means adding an entry and raising the number.
    std::size_t with_docs = 0;
    for (const auto& command : registry.commands()) with_docs += command.description.docs.empty() ? 0 : 1;
    EXPECT_EQ(with_docs, 12u);
    for (const auto& [name, docs] : documented) {
        const ipc::Command* command = registry.find(name);
        // Fatal, since the next check dereferences the pointer, which is null for a name the
        // registry doesn't hold.
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->description.docs, docs) << name;
    }
}

}  // namespace
}  // namespace zarvo
