// The window's close button, pressed as a window manager reports it (WM_DELETE_WINDOW): with a file
// edited and not saved the page asks first, Cancel keeps the window, the program and the edit, and
// confirming ends the program without writing the file; with nothing unsaved the program ends at once.

#include "support/process_end.hpp"
#include "walk_fixture.hpp"
#include "x_close_request.hpp"
#include "x_window_icons.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace zarvo::testing;
using namespace std::chrono_literals;

class CloseButtonWalk : public WindowWalk {
protected:
    /// The one program under the driver.
    int program() {
        const auto running = program_processes(driver->process_group());
        if (running.size() != 1) throw std::runtime_error("not one program under the driver");
        return running.front();
    }

    /// Presses the close button of the program's one shown window.
    void press_close(int pid) {
        const auto windows = shown_windows(display->name(), pid);
        ASSERT_EQ(windows.size(), 1u) << "one shown top-level window of the program";
        request_close(display->name(), windows.front().id);
    }

    /// Waits until the page has received `count` close requests in all and drawn what they led to.
    void wait_until_heard(int count) {
        const auto heard = driver->execute_async(R"js(
const [wanted, done] = arguments;
const heard = () => window.__ZARVO_RECEIVED__.flatMap((batch) => JSON.parse(batch))
  .filter((m) => m.event === "window-close-requested").length;
const look = () => heard() >= wanted
  ? requestAnimationFrame(() => requestAnimationFrame(() => done(heard())))
  : setTimeout(look, 20);
look();)js",
                                                 boost::json::array{count});
        EXPECT_EQ(heard, count);
    }
};

std::string file_text(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

const std::string question = "//*[@role='alertdialog']";

TEST_F(CloseButtonWalk, AsksBeforeUnsavedEditsAreLostAndCancelKeepsThem) {
    std::ofstream(workspace / "notes.py") << "first = 1\n";
    open_workspace(workspace, "notes.py");
    open_tree_item("notes.py");
    const std::string line = "//div[" + xpath_has_class("cm-line") + "][contains(., 'first')]";
    click(line);
    driver->type_keys("edited_");
    driver->find_xpath("//*[@role='tab'][contains(., 'notes.py')]//*[@aria-label='Unsaved changes']");
    const int pid = program();

    // Pressed twice before answering: one question, about the one unsaved file.
    press_close(pid);
    press_close(pid);
    wait_until_heard(2);
    EXPECT_EQ(driver->find_all_xpath_now(question).size(), 1u);
    EXPECT_EQ(text_of(question + "//h2"), "Discard unsaved changes?");
    EXPECT_EQ(text_of(question + "//p"), "1 file has unsaved changes. Closing it now will discard those changes.");
    keep_step("asked");

    click(question + "//button[normalize-space()='Cancel']");
    wait_until_gone(question);
    EXPECT_EQ(program_processes(driver->process_group()), std::vector<int>{pid});
    EXPECT_EQ(shown_windows(display->name(), pid).size(), 1u);
    EXPECT_NE(text_of(line).find("edited_"), std::string::npos);
    keep_step("kept");

    press_close(pid);
    const std::string discard = question + "//button[normalize-space()='Discard all']";
    driver->find_xpath(discard);
    try {
        click(discard);
    } catch (const std::runtime_error&) {
        // The program may end before the driver answers the click; whether it ended is what counts.
    }
    EXPECT_TRUE(ends_within(pid, 60s)) << "the program still runs after the discard was confirmed";
    EXPECT_EQ(file_text(workspace / "notes.py"), "first = 1\n");
}

TEST_F(CloseButtonWalk, WithNothingUnsavedTheProgramEndsAtOnce) {
    std::ofstream(workspace / "notes.py") << "first = 1\n";
    open_workspace(workspace, "notes.py");
    open_tree_item("notes.py");
    driver->find_xpath("//div[" + xpath_has_class("cm-line") + "][contains(., 'first')]");
    const int pid = program();
    press_close(pid);
    EXPECT_TRUE(ends_within(pid, 60s)) << "the program still runs after its window was closed";
}

}  // namespace
