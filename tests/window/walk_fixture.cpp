/*
 * Gives each walk a workspace folder, opens it through the window's own controls and saves
 * numbered pictures along the way. A test opens the workspace first, because that starts the
 * program and the other steps act on its window through `driver`.
 */
#include "walk_fixture.hpp"

#include <boost/json.hpp>

#include <cstdio>
#include <fstream>

namespace zarvo::testing {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

fs::path shots_directory() {
    const char* chosen = std::getenv("ZARVO_WALK_SHOTS");
    // A variable that is set but empty counts as not set.
    fs::path dir = chosen && *chosen ? fs::path(chosen) : output_directory() / "walks";
    fs::create_directories(dir);
    return dir;
}

}  // namespace

void WindowWalk::SetUp() {
    WindowAutomation::SetUp();
    // A skip in the base's SetUp only returns from that function, so it has to be asked for here.
    if (IsSkipped()) return;
    workspace = scratch.path() / "workspace";
    fs::create_directories(workspace);
}

void WindowWalk::TearDown() {
    // Without a driver there is no window to take a picture of.
    if (!HasFailure() || !driver) return;
    // A picture that cannot be taken is only reported, so it adds no second failure to the walk's
    // own.
    try {
        keep_step("failed");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no picture of the failed walk: %s\n", error.what());
    }
}

void WindowWalk::start_program(std::vector<std::string> args) {
    WindowAutomation::start_program(std::move(args));
    driver->set_window_size(VirtualDisplay::width, VirtualDisplay::height);
}

void WindowWalk::open_workspace(const fs::path& folder, const std::string& shown) {
    // Serializing the answer as JSON escapes quotes and backslashes in the path.
    open_window({"--dialog-answers", json::serialize(json::array{json::string(folder.string())})});
    click("//button[normalize-space()='Open folder']");
    text_of("//*[@role='treeitem'][contains(normalize-space(), '" + shown + "')]");
}

void WindowWalk::open_tree_item(const std::string& name) {
    click("//*[@role='treeitem'][contains(normalize-space(), '" + name + "')]");
}

void WindowWalk::keep_step(const std::string& step) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char number[16];
    // Counts from 01, and the two digits keep a walk's pictures in order when sorted by name.
    std::snprintf(number, sizeof number, "%02d", ++steps_);
    const fs::path file = shots_directory() / (std::string(test->name()) + "-" + number + "-" + step + ".png");
    // Two animation frames first, so what the page shows now has been drawn.
    driver->execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)));");
    std::ofstream(file, std::ios::binary) << driver->screenshot_png();
}

}  // namespace zarvo::testing
