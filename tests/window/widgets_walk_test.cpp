// Interactive widgets in the real window, on a real Python kernel: a cell makes a slider linked to a
// second one and an Output widget; a pointer drag on the first moves the second and the value the
// kernel holds; the saved notebook, opened again in a new start of the program, draws the widgets
// and the Output widget's captured line from its saved state.
//
// The kernel side is our small widget module under tests/widgets (Debian's ipywidgets speaks an
// older protocol version): it opens version-2 widget comms through ipykernel's own comm API.

#include "walk_fixture.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace zarvo::testing;
using namespace std::chrono_literals;
using keys = WebDriver::keys;

json::value read_json(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

std::string cell_path(int n) { return "(//*[@data-testid='code-cell'])[" + std::to_string(n) + "]"; }

/// The readout of the `n`th slider of the widgets cell.
std::string slider_readout(int n) {
    return "(" + cell_path(2) + "//*[@data-widget='IntSliderModel'])[" + std::to_string(n) + "]//*[@data-readout]";
}

TEST_F(WindowWalk, ALinkedSliderDraggedMovesItsPartnerAndTheKernelAndComesBackFromTheSavedFile) {
    install_test_kernelspec(home);
    const std::string widget_module = std::string(ZARVO_TEST_SOURCE_DIR) + "/tests/widgets";
    const fs::path notebook = workspace / "w.ipynb";
    std::ofstream(notebook) << notebook_text(
        {
            "import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, " +
                json::serialize(json::string(widget_module)) + ")\nimport testwidgets as w",
            "a = w.Widget(\"IntSliderModel\", value=10, min=0, max=100, step=1, description=\"A\")\n"
            "b = w.Widget(\"IntSliderModel\", value=10, min=0, max=100, step=1, description=\"B\")\n"
            "ab = w.link(a, b)\n"
            "out = w.Output()\n"
            "display(a, b, out)\n"
            "with out:\n"
            "    print(\"inside the output\")",
            "print(a.state[\"value\"], b.state[\"value\"])",
        },
        test_kernelspec_metadata());

    open_workspace(workspace, "w.ipynb");
    open_tree_item("w.ipynb");
    driver->find_xpath("//*[@data-testid='notebook-view']");
    start_test_kernel();

    const auto run = [&](int n) {
        click(cell_path(n) + "//button[@title='Run cell']");
        text_of(cell_path(n) + "//*[@data-testid='gutter'][normalize-space()='[" + std::to_string(n) + "]']", 60s);
    };
    run(1);
    run(2);
    // All three are drawn: both sliders at the value they were made with, and the Output widget
    // with what the cell printed into it.
    wait_for_text(slider_readout(1), "10", 60s);
    wait_for_text(slider_readout(2), "10");
    wait_for_text(cell_path(2) + "//*[@data-widget='OutputModel']//*[@data-output='stream']", "inside the output");
    keep_step("widgets");

    // A pointer drag along the first slider's track moves its thumb; the link moves the second.
    const std::string slider =
        driver->find_xpath("(" + cell_path(2) + "//*[@data-widget='IntSliderModel'])[1]//input[@type='range']");
    driver->drag_by(slider, 40, 0);
    std::string moved = "10";
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         moved == "10" && std::chrono::steady_clock::now() < deadline;) {
        moved = text_of(slider_readout(1));
    }
    ASSERT_NE(moved, "10") << "the drag did not move the slider";
    wait_for_text(slider_readout(2), moved);
    // The page settles on the value the drag let go at; the kernel holds the same for both.
    const std::string settled = text_of(slider_readout(1));
    run(3);
    wait_for_text(cell_path(3) + "//*[@data-output='stream']", settled + " " + settled);
    keep_step("dragged");

    driver->press_chord({keys::control, "s"});
    wait_until_gone("//*[@aria-label='Unsaved changes']");
    keep_step("saved");
    json::value saved = read_json(notebook);
    std::vector<json::value> slider_values;
    std::vector<std::string> names;
    for (const auto& [id, model] :
         saved.at_pointer("/metadata/widgets/application~1vnd.jupyter.widget-state+json/state").as_object()) {
        names.emplace_back(model.at("model_name").as_string());
        if (model.at("model_name") == "IntSliderModel") slider_values.push_back(model.at("state").at("value"));
    }
    EXPECT_EQ(slider_values, (std::vector<json::value>{std::stoi(settled), std::stoi(settled)}))
        << json::serialize(saved);
    EXPECT_NE(std::find(names.begin(), names.end(), "OutputModel"), names.end()) << json::serialize(saved);

    // A new start of the program, with no kernel: the notebook draws the widgets from the file.
    driver->end_session();
    open_workspace(workspace, "w.ipynb");
    open_tree_item("w.ipynb");
    wait_for_text(slider_readout(1), settled, 60s);
    wait_for_text(slider_readout(2), settled);
    // The Output widget shows what it captured before the save.
    wait_for_text(cell_path(2) + "//*[@data-widget='OutputModel']//*[@data-output='stream']", "inside the output");
    keep_step("reopened");
}

}  // namespace
