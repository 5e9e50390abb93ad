#pragma once
// The fixture of the tests that drive the real window: an X server of the test's own, a home
// and XDG directories of its own, and WebKitWebDriver ready to start `zarvo --automation`.

#include "test_process.hpp"
#include "virtual_display.hpp"
#include "webdriver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::testing {

/// Where the window tests keep what they leave for people to look at (screenshots).
std::filesystem::path window_test_output();

class WindowAutomation : public ::testing::Test {
protected:
    static constexpr const char* driver_program = "/usr/bin/WebKitWebDriver";

    void SetUp() override;

    /// Starts the program with `args` after "--automation" as the session's browser. A fresh home
    /// starts with the first-run setup over the page: it is closed as a user would, and the page
    /// is handed over once the dialog has gone.
    void open_window(std::vector<std::string> args = {});

    /// Opens the window, then the folder `workspace` through "Open folder" (the open-folder dialog
    /// answers with it), and waits until the file tree shows `shown` from it.
    void open_folder(const std::filesystem::path& workspace, const std::string& shown);

    /// Clicks the element `xpath` finds.
    void click(const std::string& xpath);

    /// The element's rendered text once `xpath` finds it; waits up to `patience` in all.
    std::string text_of(const std::string& xpath, std::chrono::seconds patience = std::chrono::seconds(30));

    /// A kernelspec in the test's home for Debian's Python (which has ipykernel), shown as
    /// `python_kernel_name`.
    void install_python_kernelspec();
    static constexpr const char* python_kernel_name = "Window Test Python";

    /// Writes a notebook on that kernel holding one code cell per source.
    static void write_python_notebook(const std::filesystem::path& file, const std::vector<std::string>& sources);

    /// Picks the kernel offered as `python_kernel_name` in the open notebook and waits until it
    /// is idle (a kernel starts slowly on a loaded machine).
    void start_python_kernel();

    /// Keeps a picture of the window as `name`.png in the test output, after two animation
    /// frames so what the last step changed has been drawn.
    void save_screenshot(const std::string& name);

    // Members end in reverse order: the session and every process first, the display next, the
    // scratch directory last.
    TemporaryDirectory scratch;
    std::filesystem::path home;
    std::vector<std::string> environment;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<WebDriver> driver;
};

}  // namespace zarvo::testing
