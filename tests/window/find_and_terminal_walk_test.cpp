// A user's walk through finding things and working in a shell in the real window: Ctrl+P opens a
// nested file by part of its name, Ctrl+Shift+F finds a word and a click on a match puts the
// cursor on it, and Ctrl+` opens a terminal in the folder where `ls` lists the folder.

#include "walk_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace zarvo::testing;
using namespace std::chrono_literals;

TEST_F(WindowWalk, WalksQuickOpenSearchInFilesAndTheTerminal) {
    fs::create_directories(workspace / "src/deep/er");
    std::ofstream(workspace / "src/deep/er/report_builder.py") << "def build():\n    return 'built'\n";
    std::ofstream(workspace / "notes.py") << "first = 1\nsecond = 'has zebra stripes'\nthird = 3\n";
    std::ofstream(workspace / "marker.txt") << "here\n";
    open_workspace(workspace, "notes.py");

    // Ctrl+P, part of the nested file's name, Enter: the file opens in its tab.
    driver->press_chord({WebDriver::keys::control, "p"});
    const std::string quick_open = "//*[@role='dialog'][.//input[@placeholder='Search files…']]";
    driver->find_xpath(quick_open);
    driver->type_keys("port_bu");
    EXPECT_NE(driver->wait_for_text(quick_open + "//*[@role='option']", "src/deep/er/report_builder.py", 30s), "");
    keep_step("quick-open");
    driver->press_chord({WebDriver::keys::enter});
    driver->find_xpath("//*[@role='tab'][@aria-selected='true'][contains(., 'report_builder.py')]");
    EXPECT_EQ(text_of("//div[" + xpath_has_class("cm-line") + "][contains(., 'return')]"), "return 'built'");
    keep_step("opened");

    // Ctrl+Shift+F, a word, a click on its match: the cursor is on that line, before the word.
    driver->press_chord({WebDriver::keys::control, WebDriver::keys::shift, "f"});
    driver->find_xpath("//input[@placeholder='Search in files…']");
    driver->type_keys("zebra");
    const std::string match = "//*[@data-testid='search-match']";
    EXPECT_NE(driver->wait_for_text(match, "zebra", 30s), "");
    keep_step("search-results");
    click(match);
    driver->find_xpath("//*[@role='tab'][@aria-selected='true'][contains(., 'notes.py')]");
    keep_step("opened-at-match");
    const std::string cursor_line = "//div[" + xpath_has_class("cm-activeLine") + "]";
    EXPECT_EQ(driver->wait_for_text(cursor_line, "zebra", 30s), "second = 'has zebra stripes'");
    driver->type_keys("X");
    EXPECT_EQ(driver->wait_for_text(cursor_line, "Xzebra", 30s), "second = 'has Xzebra stripes'");
    keep_step("typed-at-cursor");

    // Ctrl+` opens a terminal in the folder; `ls` lists the folder's entries.
    driver->press_chord({WebDriver::keys::control, "`"});
    driver->find_xpath("//*[@role='tab'][@aria-selected='true'][normalize-space() = 'Terminal 1']");
    const std::string screen = "//*[@data-testid='terminal-body']//*[" + xpath_has_class("xterm-rows") + "]";
    // The shell's first prompt says it reads what is typed.
    const auto prompt = [](const std::string& text) { return text.find_first_of("$#") != std::string::npos; };
    driver->wait_for_text(screen, prompt, "a prompt", 60s);
    click("//*[@data-testid='terminal-body']");
    driver->type_keys("ls");
    driver->press_chord({WebDriver::keys::enter});
    const std::string shown = driver->wait_for_text(screen, "notes.py", 60s);
    for (const char* entry : {"marker.txt", "notes.py", "src"})
        EXPECT_NE(shown.find(entry), std::string::npos) << shown;
    keep_step("terminal-ls");
}

}  // namespace
