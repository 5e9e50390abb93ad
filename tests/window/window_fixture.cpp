#include "window_fixture.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace zarvo::testing {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

fs::path output_directory() {
    const char* dir = std::getenv("ZARVO_BINARY_DIR");
    fs::path out = fs::path(dir ? dir : ".") / "test-output";
    fs::create_directories(out);
    return out;
}

namespace {

int parent_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line{std::istreambuf_iterator<char>(stat), {}};
    // The command's name may hold spaces and parentheses; the fields after it do not.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    return parent;
}

}  // namespace

std::vector<int> program_processes(int group) {
    std::vector<int> found;
    for (int pid : processes_in_group(group)) {
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec && fs::equivalent(exe, zarvo_binary(), ec)) found.push_back(pid);
    }
    // A child the program has forked shows the program's image until its exec replaces it: that
    // is one of the program's starts (a shell, a probe), not a second program.
    const std::vector<int> images = found;
    std::erase_if(found, [&](int pid) { return std::ranges::find(images, parent_of(pid)) != images.end(); });
    return found;
}

void install_test_kernelspec(const fs::path& home) {
    const fs::path spec = home / ".local/share/jupyter/kernels/window-test";
    fs::create_directories(spec);
    std::ofstream(spec / "kernel.json") << json::serialize(
        json::value{{"argv", {"/usr/bin/python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"}},
                    {"display_name", "Window Test Python"},
                    {"language", "python"}});
}

json::object test_kernelspec_metadata() {
    return {{"kernelspec", {{"name", "window-test"}, {"display_name", "Window Test Python"}, {"language", "python"}}}};
}

std::string notebook_text(const std::vector<std::string>& sources, json::object metadata) {
    json::array cells;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        cells.push_back(json::object{{"cell_type", "code"},
                                     {"id", "c" + std::to_string(i)},
                                     {"metadata", json::object{}},
                                     {"source", sources[i]},
                                     {"outputs", json::array{}},
                                     {"execution_count", nullptr}});
    }
    return json::serialize(json::value{
        {"cells", std::move(cells)}, {"metadata", std::move(metadata)}, {"nbformat", 4}, {"nbformat_minor", 5}});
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
    std::vector<std::string> variables = {"SHELL=/bin/sh",   "DISPLAY=" + display->name(),
                                          "GDK_BACKEND=x11", "WAYLAND_DISPLAY=",
                                          "NO_AT_BRIDGE=1",  "LIBGL_ALWAYS_SOFTWARE=1"};
    for (auto& extra : extra_environment()) variables.push_back(std::move(extra));
    environment = isolated_environment(home, variables);
    driver = std::make_unique<WebDriver>(driver_program, environment);
}

void WindowAutomation::start_program(std::vector<std::string> args) {
    args.insert(args.begin(), "--automation");
    driver->start_session(zarvo_binary(), args);
}

void WindowAutomation::open_window(std::vector<std::string> args) {
    start_program(std::move(args));
    // The welcome screen and the first-run setup come up in the same render: once the one is
    // there, so is the other, unless this home has dismissed it before.
    driver->find_xpath("//h2[normalize-space()='Get started with zarvo']");
    if (driver->find_all_xpath_now("//*[@role='dialog']").empty()) return;
    click("//*[@role='dialog']//button[@aria-label='Close']");
    wait_until_gone("//*[@role='dialog']");
}

void WindowAutomation::click(const std::string& xpath) { driver->click_element(driver->find_xpath(xpath)); }

std::string WindowAutomation::text_of(const std::string& xpath, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        try {
            return driver->element_text(driver->find_xpath(xpath));
        } catch (const std::runtime_error&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
        }
    }
}

namespace {

/// Reads `read(element)` of every element `xpath` finds until one gives `wanted`; false with the
/// last value read in `last` when `patience` passes first.
template <typename Read>
bool wait_for_value(WebDriver& driver, const std::string& xpath, const std::string& wanted,
                    std::chrono::seconds patience, std::string& last, Read read) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    last = "(nothing found)";
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            for (const auto& element : driver.find_all_xpath_now(xpath)) {
                last = read(element);
                if (last == wanted) return true;
            }
        } catch (const std::runtime_error&) {
            // The element went while it was read: the page re-rendered it; ask again.
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

void WindowAutomation::wait_for_text(const std::string& xpath, const std::string& text, std::chrono::seconds patience) {
    std::string shown;
    if (wait_for_value(*driver, xpath, text, patience, shown,
                       [&](const std::string& e) { return driver->element_text(e); }))
        return;
    ADD_FAILURE() << xpath << " never showed '" << text << "'; last: '" << shown << "'";
}

void WindowAutomation::wait_for_css(const std::string& xpath, const std::string& property, const std::string& value,
                                    std::chrono::seconds patience) {
    std::string painted;
    if (wait_for_value(*driver, xpath, value, patience, painted,
                       [&](const std::string& e) { return driver->element_css(e, property); })) {
        return;
    }
    ADD_FAILURE() << xpath << " never painted " << property << " as '" << value << "'; last: '" << painted << "'";
}

void WindowAutomation::start_test_kernel() {
    click("//button[@aria-label='Select kernel']");
    click("//*[@data-testid='kernel-offer'][contains(., 'Window Test Python')]");
    // A kernel starts slowly on a loaded machine.
    text_of("//*[@data-testid='kernel-status'][@data-status='idle']/..", std::chrono::seconds(120));
}

void WindowAutomation::wait_until_gone(const std::string& xpath, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!driver->find_all_xpath_now(xpath).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << xpath << " is still there after " << patience.count() << " s";
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace zarvo::testing
