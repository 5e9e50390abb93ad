// A Markdown file edited in the real window as a user edits it: a heading inserted from the slash
// menu, its title made bold from the format toolbar and found with Ctrl+F, and the saved file
// holding exactly that heading and every other byte as it was.

#include "walk_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace zarvo::testing;
using namespace std::chrono_literals;
using keys = WebDriver::keys;

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::string editor = "//*[contains(@class, 'ProseMirror')]";

TEST_F(WindowWalk, AHeadingFromTheSlashMenuMadeBoldAndFoundIsAllTheSaveChanges) {
    // Markdown of several kinds around the place of the new heading, each as the editor writes it.
    const std::string before = "# Notes\n\nBody text with *emphasis*, `code` and a [link](https://example.com/a).\n";
    const std::string after =
        "- one\n- two\n\n1. first\n2. second\n\n> A quote.\n\n```python\nprint(\"hi\")\n```\n\n| a | b |\n| --- | --- "
        "|\n| 1 | 2 |\n";
    const fs::path file = workspace / "walk.md";
    std::ofstream(file, std::ios::binary) << before << "\n" << after;

    open_workspace(workspace, "walk.md");
    open_tree_item("walk.md");
    // The caret goes to the end of the body paragraph: a click on it, then End.
    click(editor + "//p[starts-with(normalize-space(), 'Body text')]");
    driver->type_keys(keys::end);
    driver->type_keys(keys::enter);
    driver->type_keys("/h1");
    const std::string heading_option =
        "//*[@role='listbox'][@aria-label='Insert block']//*[@role='option'][contains(., 'Heading 1')]";
    text_of(heading_option);
    keep_step("slash-menu");
    driver->type_keys(keys::enter);
    driver->type_keys("title");
    text_of(editor + "//h1[normalize-space()='title']");

    // Selected with the keyboard, the title brings the toolbar; its Bold button makes it bold.
    driver->press_chord({keys::shift, keys::home});
    const std::string toolbar = "//*[@data-testid='format-toolbar']";
    EXPECT_EQ(text_of(toolbar + "//button[@aria-label='Block type']"), "Heading 1");
    click(toolbar + "//button[@aria-label='Bold']");
    text_of(editor + "//h1/strong[normalize-space()='title']");
    keep_step("bold-title");

    driver->press_chord({keys::control, "f"});
    const std::string bar = "//*[@role='search'][@aria-label='Find']";
    driver->find_xpath(bar + "//input[@aria-label='Find']");
    driver->type_keys("title");
    wait_for_text(bar + "//*[@data-testid='find-result']", "1 of 1");
    EXPECT_EQ(text_of(editor + "//h1//*[contains(@class, 'find-match-active')]"), "title");
    // The bar's own box, with its background and border, holds all its controls.
    const auto box = driver->element_rect(driver->find_xpath(bar));
    for (const std::string control : {"//input[@aria-label='Find']", "//button[@aria-label='Close (Esc)']"}) {
        const auto inner = driver->element_rect(driver->find_xpath(bar + control));
        EXPECT_GE(inner.y, box.y) << control;
        EXPECT_LE(inner.y + inner.height, box.y + box.height) << control << " lies below the bar's box";
    }
    keep_step("found");
    driver->type_keys(keys::escape);
    wait_until_gone(bar);

    driver->press_chord({keys::control, "s"});
    wait_until_gone("//*[@aria-label='Unsaved changes']");
    keep_step("saved");
    EXPECT_EQ(bytes_of(file), before + "\n# **title**\n\n" + after);
}

}  // namespace
