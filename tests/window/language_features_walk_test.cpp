// A user's walk through the language features in the real window: a folder holding a Python file
// and a notebook on the Python kernel, with Debian's pylsp named as the Python server in the
// user's settings. Completion after "." in the file and in a cell, the hover documentation of a
// module, pyflakes' message under an undefined name, and the running session in the status menu.

#include "walk_fixture.hpp"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace zarvo::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

/// pylsp starts slowly on a loaded machine, and jedi's first completion of a module takes a while.
constexpr auto server_patience = 120s;

/// The ids of the running processes below `ancestor` whose command line holds `name`.
std::vector<int> descendants_named(int ancestor, const std::string& name) {
    std::map<int, int> parent_of;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        char state = 0;
        int parent = 0;
        if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2)
            continue;
        if (state != 'Z' && state != 'X') parent_of[std::stoi(pid)] = parent;
    }
    std::vector<int> found;
    for (const auto& [pid, parent] : parent_of) {
        int up = parent;
        while (up > 1 && up != ancestor && parent_of.contains(up)) up = parent_of[up];
        if (up != ancestor) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (command.find(name) != std::string::npos) found.push_back(pid);
    }
    return found;
}

/// The editor line whose whole text is `text`, inside `scope` (an XPath, or the whole page).
std::string line(const std::string& text, const std::string& scope = "") {
    return scope + "//div[" + xpath_has_class("cm-line") + "][. = '" + text + "']";
}

const std::string lint_tooltip = "//*[" + xpath_has_class("cm-tooltip-lint") + "]";
const std::string hover_tooltip = "//*[" + xpath_has_class("cm-lsp-hover") + "]";
const std::string underline =
    "//*[" + xpath_has_class("cm-lintRange-error") + " or " + xpath_has_class("cm-lintRange-warning") + "]";

class WindowLanguageWalk : public WindowWalk {
protected:
    /// Moves the pointer onto the status bar, as a user does to be rid of a tooltip, and waits
    /// until the editor's tooltips have gone.
    void move_pointer_away() {
        driver->move_pointer_to(driver->find_xpath("//button[@aria-label='Language servers']"));
        wait_until_gone("//*[" + xpath_has_class("cm-tooltip-lint") + " or " + xpath_has_class("cm-lsp-hover") + "]",
                        30s);
    }

    /// Rests the pointer on `target` (`dx` right of its centre) until `tooltip` shows `needle`;
    /// its text. The editor asks for a tooltip when the pointer comes to rest, so a diagnostic or
    /// an answer that arrives later is seen, as by a user, on moving away and back again.
    std::string hover_until(const std::string& target, int dx, const std::string& tooltip, const std::string& needle) {
        const auto deadline = std::chrono::steady_clock::now() + server_patience;
        while (true) {
            driver->move_pointer_to(driver->wait_for_xpath(target, server_patience), dx, 0);
            try {
                return driver->wait_for_text(tooltip, needle, 10s);
            } catch (const std::runtime_error&) {
                if (std::chrono::steady_clock::now() > deadline) throw;
            }
            move_pointer_away();
        }
    }
};

TEST_F(WindowLanguageWalk, WalksCompletionHoverDiagnosticsAndTheServerMenuInAFileAndACell) {
    install_test_kernelspec(home);
    fs::create_directories(workspace);
    std::ofstream(workspace / "a.py") << "import os\nx = undefined_name\nos\n";
    std::ofstream(workspace / "n.ipynb") << notebook_text({"import os\nos", "y = undefined_name"},
                                                          test_kernelspec_metadata());
    // The user's settings name Debian's pylsp as the Python server: the managed default would be
    // downloaded, which a test must not do.
    const fs::path config = home / ".config/com.zarvo.desktop";
    fs::create_directories(config);
    std::ofstream(config / "lsp.json") << json::serialize(
        json::value{{"languages", {{"python", {{"command", "pylsp"}}}}}});

    open_workspace(workspace, "a.py");
    click("//*[@role='treeitem'][contains(normalize-space(), 'a.py')]");
    driver->find_xpath(line("import os"));

    // pyflakes' message under the undefined name, read in the tooltip the underline shows.
    driver->wait_for_xpath(line("x = undefined_name") + underline, server_patience);
    keep_step("file-underline");
    EXPECT_THAT(hover_until(line("x = undefined_name") + underline, 0, lint_tooltip, "undefined name 'undefined_name'"),
                HasSubstr("pyflakes"));
    keep_step("file-diagnostic-message");
    move_pointer_away();

    // Typing "os." offers the module's names; "pa" narrows them to path.
    click(line("os"));
    driver->press_chord({WebDriver::keys::end});
    driver->type_keys(".");
    driver->wait_for_xpath("//*[" + xpath_has_class("cm-tooltip-autocomplete") + "]//li", server_patience);
    driver->type_keys("pa");
    const std::string offered =
        "//*[" + xpath_has_class("cm-tooltip-autocomplete") + "]//li[starts-with(normalize-space(), 'path')]";
    EXPECT_NE(driver->wait_for_text(offered, "path", server_patience), "");
    keep_step("file-completion");
    driver->press_chord({WebDriver::keys::escape});

    // Hovering the module's name shows its documentation. The name has no element of its own:
    // the pointer goes two characters right of the keyword's end (the editor's font is fixed-width).
    const std::string keyword = line("import os") + "//span[. = 'import']";
    const double character = driver->element_rect(driver->find_xpath(keyword)).width / 6;
    EXPECT_NE(hover_until(keyword, static_cast<int>(character * 5), hover_tooltip, "OS routines"), "");
    keep_step("file-hover");
    move_pointer_away();

    // The notebook on the Python kernel: the same in its cells.
    click("//*[@role='treeitem'][contains(normalize-space(), 'n.ipynb')]");
    driver->find_xpath("//*[@data-testid='notebook-view']");
    start_test_kernel();
    const std::string first_cell = "(//*[@data-testid='code-cell'])[1]";
    const std::string second_cell = "(//*[@data-testid='code-cell'])[2]";
    click(line("y = undefined_name", second_cell));
    EXPECT_THAT(hover_until(line("y = undefined_name", second_cell) + underline, 0, lint_tooltip,
                            "undefined name 'undefined_name'"),
                HasSubstr("pyflakes"));
    keep_step("cell-diagnostic-message");
    move_pointer_away();

    click(line("os", first_cell));
    driver->press_chord({WebDriver::keys::end});
    driver->type_keys(".pa");
    EXPECT_NE(driver->wait_for_text(offered, "path", server_patience), "");
    keep_step("cell-completion");
    driver->press_chord({WebDriver::keys::escape});

    // The status bar's menu shows this folder's Python session running, and pylsp runs under the
    // program (one server per environment: the file's default one and the kernel's may differ,
    // and an idle session's server may already have been released).
    click("//button[@aria-label='Language servers']");
    const std::string menu = "//*[@role='menu']";
    EXPECT_THAT(driver->wait_for_text(menu, workspace.filename().string(), 30s), HasSubstr("python-override"));
    driver->move_pointer_to(driver->find_xpath("//*[@data-testid='lsp-session'][contains(., 'python-override')]"));
    EXPECT_EQ(driver->wait_for_text("//*[@data-testid='lsp-session-status']", "running", 30s), "running");
    keep_step("server-menu");

    const auto programs = descendants_named(driver->process_group(), "pylsp");
    EXPECT_GE(programs.size(), 1u) << "pylsp processes under the program";
}

}  // namespace
