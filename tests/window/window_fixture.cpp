#include "window_fixture.hpp"

#include <boost/json.hpp>

#include <cstdlib>
#include <fstream>

namespace zarvo::testing {

namespace fs = std::filesystem;
namespace json = boost::json;

fs::path window_test_output() {
    const char* dir = std::getenv("ZARVO_BINARY_DIR");
    fs::path out = fs::path(dir ? dir : ".") / "test-output";
    fs::create_directories(out);
    return out;
}

void WindowAutomation::SetUp() {
    for (const char* program : {driver_program, VirtualDisplay::program}) {
        if (!fs::exists(program)) GTEST_SKIP() << program << " is missing (webkit2gtk-driver, xvfb)";
    }
    home = scratch.path() / "home";
    fs::create_directories(home);
    display = std::make_unique<VirtualDisplay>(isolated_environment(home));
    // The web view keeps its compositing mode: with it disabled, WebDriver screenshots
    // wait for a frame that never comes.
    environment = isolated_environment(home, {"SHELL=/bin/sh", "DISPLAY=" + display->name(), "GDK_BACKEND=x11",
                                              "WAYLAND_DISPLAY=", "NO_AT_BRIDGE=1", "LIBGL_ALWAYS_SOFTWARE=1"});
    driver = std::make_unique<WebDriver>(driver_program, environment);
}

void WindowAutomation::open_window(std::vector<std::string> args) {
    args.insert(args.begin(), "--automation");
    driver->start_session(zarvo_binary(), args);
    click("//*[@role='dialog']//button[@aria-label='Close']");
    driver->execute_async(R"js(
        const done = arguments[0];
        const gone = () => (document.querySelector('[role="dialog"]') ? requestAnimationFrame(gone) : done(true));
        gone();)js");
}

void WindowAutomation::open_folder(const fs::path& workspace, const std::string& shown) {
    open_window({"--dialog-answers", json::serialize(json::array{json::string(workspace.string())})});
    click("//button[normalize-space()='Open folder']");
    driver->find_xpath("//*[@role='treeitem'][contains(normalize-space(), '" + shown + "')]");
}

void WindowAutomation::click(const std::string& xpath) { driver->click(driver->find_xpath(xpath)); }

std::string WindowAutomation::text_of(const std::string& xpath, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        try {
            return driver->text_of(driver->find_xpath(xpath));
        } catch (const std::runtime_error&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
        }
    }
}

void WindowAutomation::install_python_kernelspec() {
    const fs::path spec = home / ".local/share/jupyter/kernels/window-test";
    fs::create_directories(spec);
    std::ofstream(spec / "kernel.json") << json::serialize(json::value{
        {"argv", {"/usr/bin/python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"}},
        {"display_name", python_kernel_name},
        {"language", "python"}});
}

void WindowAutomation::write_python_notebook(const fs::path& file, const std::vector<std::string>& sources) {
    json::array cells;
    for (const auto& source : sources) {
        cells.push_back(json::object{{"cell_type", "code"}, {"id", "c" + std::to_string(cells.size())}, {"metadata", json::object{}},
                                     {"source", source}, {"outputs", json::array{}}, {"execution_count", nullptr}});
    }
    std::ofstream(file) << json::serialize(json::value{
        {"cells", std::move(cells)},
        {"metadata", {{"kernelspec", {{"name", "window-test"}, {"display_name", python_kernel_name}, {"language", "python"}}}}},
        {"nbformat", 4},
        {"nbformat_minor", 5}});
}

void WindowAutomation::start_python_kernel() {
    click("//button[@aria-label='Select kernel']");
    std::string offer = "//*[@data-testid='kernel-offer'][contains(., '";
    click(offer.append(python_kernel_name).append("')]"));
    text_of("//*[@data-testid='kernel-status'][@data-status='idle']/..", std::chrono::seconds(120));
}

void WindowAutomation::save_screenshot(const std::string& name) {
    driver->execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)));");
    std::ofstream(window_test_output() / (name + ".png"), std::ios::binary) << driver->screenshot_png();
}

}  // namespace zarvo::testing
