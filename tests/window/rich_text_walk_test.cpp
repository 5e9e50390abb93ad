// A Markdown file edited in the real window as a user edits it: a heading inserted from the slash
// menu, its title made bold from the format toolbar and found with Ctrl+F, and the saved file
// holding exactly that heading and every other byte as it was; and with the find bar open, a click
// past the end of a line that ends in the found word puts the caret there rather than on the word.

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

// An element of the page, as a script's argument.
boost::json::object script_argument(const std::string& element) {
    return {{"element-6066-11e4-a52e-4f735466cecf", element}};
}

// How far right of the element's centre its text ends, and the editor's box ends, in CSS pixels.
struct RightEdges {
    int text = 0, editor = 0;
};
RightEdges right_edges_from_centre(WebDriver& driver, const std::string& element, const std::string& editor) {
    const auto edges = driver.execute_async(
        R"js(
            const [element, editor, done] = arguments;
            const text = document.createRange();
            text.selectNodeContents(element);
            const box = element.getBoundingClientRect();
            const centre = box.left + box.width / 2;
            done([text.getBoundingClientRect().right - centre, editor.getBoundingClientRect().right - centre]);
        )js",
        boost::json::array{script_argument(element), script_argument(editor)});
    return {static_cast<int>(edges.at(0).to_number<double>()), static_cast<int>(edges.at(1).to_number<double>())};
}

// The last word of the paragraph's first drawn line, where the column's width wraps it.
std::string last_word_of_first_line(WebDriver& driver, const std::string& paragraph) {
    const auto word = driver.execute_async(
        R"js(
            const [paragraph, done] = arguments;
            const text = paragraph.firstChild;
            const top = (from, to) => {
                const range = document.createRange();
                range.setStart(text, from);
                range.setEnd(text, to);
                // A word just after the wrap also has an empty box at the end of the line before.
                const boxes = range.getClientRects();
                return boxes[boxes.length - 1].top;
            };
            const words = [...text.data.matchAll(/\S+/g)];
            const first = top(words[0].index, words[0].index + words[0][0].length);
            let last = words[0][0];
            for (const w of words) {
                if (top(w.index, w.index + w[0].length) > first + 2) break;
                last = w[0];
            }
            done(last);
        )js",
        boost::json::array{script_argument(paragraph)});
    return boost::json::value_to<std::string>(word);
}

// Where a click past the end of a line lands: just after its text, in the padding of the column
// beside the editor, or in the margin beyond the column.
enum class Past { text, padding, margin };

// Finds `word` with Ctrl+F (the found word is then the editor's selection), clicks past the end
// of its line and types X.
void find_click_past_and_type(WebDriver& driver, const std::string& word, Past where) {
    const std::string bar = "//*[@role='search'][@aria-label='Find']";
    // The bar opens with its query selected: the word typed replaces the last one.
    driver.press_chord({keys::control, "f"});
    driver.find_xpath(bar + "//input[@aria-label='Find']");
    driver.type_keys(word);
    const std::string active = "//*[contains(@class, 'find-match-active')][normalize-space() = '" + word + "']";
    const std::string match = driver.wait_for_xpath(active, 30s);
    const auto edges = right_edges_from_centre(driver, match, driver.find_xpath(editor));
    const int dx = where == Past::text      ? edges.text + 24
                   : where == Past::padding ? edges.editor + 16
                                            : edges.editor + 80;
    driver.click_at(match, dx, 0);
    driver.type_keys("X");
}

TEST_F(WindowWalk, AClickPastALineEndingInTheFoundWordPutsTheCaretThere) {
    std::string wrapped;
    for (int i = 10; i < 70; ++i) wrapped += " w" + std::to_string(i);
    const fs::path file = workspace / "found.md";
    std::ofstream(file, std::ios::binary) << "# A heading on kiwi\n\nA paragraph on mango\n\n- an item on lemon\n\n"
                                          << "A line on pear\\\nbroken there\n\nWrapped" << wrapped << "\n";
    open_workspace(workspace, "found.md");
    open_tree_item("found.md");
    const std::string wrapped_line = editor + "//p[starts-with(., 'Wrapped')]";

    struct Case {
        std::string word, line, typed;
        Past where;
    };
    const auto walk_case = [&](const Case& c) {
        SCOPED_TRACE(c.word);
        const std::string before = text_of(c.line);
        find_click_past_and_type(*driver, c.word, c.where);
        const std::string shown = driver->wait_for_text(
            c.line, [&](const std::string& now) { return now != before; }, "the key typed", 30s);
        keep_step("typed-after-" + c.word);
        EXPECT_EQ(shown.substr(0, c.typed.size()), c.typed);
    };
    // The find bar floats over the heading's far end: that line is clicked just after its text.
    const Case cases[] = {
        {"kiwi", editor + "//h1", "A heading on kiwiX", Past::text},
        {"mango", editor + "//p[starts-with(., 'A paragraph')]", "A paragraph on mangoX", Past::padding},
        {"lemon", editor + "//li/p", "an item on lemonX", Past::margin},
        {"pear", editor + "//p[starts-with(., 'A line')]", "A line on pearX", Past::padding},
        {"there", editor + "//p[starts-with(., 'A line')]", "A line on pearX\nbroken thereX", Past::text},
    };
    for (const auto& c : cases) walk_case(c);

    // The word that ends the paragraph's first drawn line.
    const std::string end_word = last_word_of_first_line(*driver, driver->find_xpath(wrapped_line));
    ASSERT_NE(end_word, "w69") << "the paragraph must wrap";
    // Its end is the editor's own edge: a click just past it lands in the column's padding. The
    // caret goes where a click past a wrapped line's end puts it: after the space the line wraps at.
    const std::string head = "Wrapped" + wrapped.substr(0, wrapped.find(end_word) + end_word.size());
    walk_case({end_word, wrapped_line, head + " X", Past::text});
}

}  // namespace
