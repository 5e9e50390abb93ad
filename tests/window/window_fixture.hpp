#pragma once
// The fixture of the window tests: a home, an X server and a WebKitWebDriver of the test's own,
// the program started as the driver's browser, and the few user gestures every walk needs.

#include "virtual_display.hpp"
#include "webdriver.hpp"

#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::testing {

/// Where the window tests leave their pictures: `$ZARVO_BINARY_DIR/test-output`, made on demand.
std::filesystem::path output_directory();

/// The running program in the driver's process group: our binary, found through /proc (its forks not
/// yet replaced by their exec left out).
std::vector<int> program_processes(int group);

/// The kernelspec "window-test" in `home`'s Jupyter data: Debian's Python (which has ipykernel),
/// shown as "Window Test Python".
void install_test_kernelspec(const std::filesystem::path& home);
/// The notebook metadata that binds a notebook to the "window-test" kernelspec.
boost::json::object test_kernelspec_metadata();
/// The text of a notebook whose code cells hold `sources` (ids "c0", "c1" ...) and whose metadata
/// is `metadata`.
std::string notebook_text(const std::vector<std::string>& sources, boost::json::object metadata = {});

class WindowAutomation : public ::testing::Test {
protected:
    static constexpr const char* driver_program = "/usr/bin/WebKitWebDriver";

    void SetUp() override;
    /// Variables ("KEY=VALUE") a test adds to the program's environment, over the isolated home's.
    virtual std::vector<std::string> extra_environment() const { return {}; }

    /// Starts the program with `args` after "--automation" as the session's browser and leaves
    /// the page as it comes up (a fresh home starts with the first-run setup over it).
    virtual void start_program(std::vector<std::string> args = {});
    /// Starts the program and closes the first-run setup (when this home has not dismissed it
    /// yet) as a user would; the page is handed over once the dialog has gone.
    void open_window(std::vector<std::string> args = {});

    void click(const std::string& xpath);
    /// The element's rendered text once `xpath` finds it; waits up to `patience` in all.
    std::string text_of(const std::string& xpath, std::chrono::seconds patience = std::chrono::seconds(30));
    /// Waits until the element `xpath` finds shows exactly `text`; fails the test with what it
    /// showed last when `patience` passes first.
    void wait_for_text(const std::string& xpath, const std::string& text,
                       std::chrono::seconds patience = std::chrono::seconds(30));
    /// Waits until the element `xpath` finds paints the CSS `property` as `value` (a computed value,
    /// such as "rgb(30, 30, 30)"); fails the test with the last value when `patience` passes first.
    void wait_for_css(const std::string& xpath, const std::string& property, const std::string& value,
                      std::chrono::seconds patience = std::chrono::seconds(30));
    /// Picks the "window-test" kernel in the open notebook's kernel menu and waits until it is idle.
    void start_test_kernel();
    /// Waits until no element matches `xpath`; fails the test when `patience` passes first.
    void wait_until_gone(const std::string& xpath, std::chrono::seconds patience = std::chrono::seconds(30));

    // Members end in reverse order: the session and every process first, the display next, the
    // scratch directory last.
    TemporaryDirectory scratch;
    std::filesystem::path home;
    std::vector<std::string> environment;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<WebDriver> driver;
};

}  // namespace zarvo::testing
