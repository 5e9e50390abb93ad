// A first start in the real window with a fresh home: the setup dialog shows the Python, the
// package manager and the kernels this machine has; the Compute view lists them too; and the
// editor theme chosen in Settings is the one a notebook's code cells paint.

#include "walk_fixture.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace zarvo::testing;
using namespace std::chrono_literals;

/// The standard output lines of `program` run with `args` in `environment`.
std::vector<std::string> output_lines(const std::string& program, const std::vector<std::string>& args,
                                      const std::vector<std::string>& environment) {
    TestProcess process(program, args, environment, true);
    std::vector<std::string> lines;
    while (auto line = process.read_line(60s)) lines.push_back(*line);
    return lines;
}

/// The display names of the kernels Jupyter itself finds in `environment`: the oracle.
std::set<std::string> jupyter_kernel_names(const std::vector<std::string>& environment) {
    const auto lines = output_lines("/usr/bin/python3",
                                    {"-c",
                                     "from jupyter_client.kernelspec import KernelSpecManager\n"
                                     "for spec in KernelSpecManager().get_all_specs().values():\n"
                                     "    print(spec['spec']['display_name'])"},
                                    environment);
    return {lines.begin(), lines.end()};
}

TEST_F(WindowWalk, AFreshHomeShowsTheMachinesPythonAndKernelsAndTheCellsFollowTheEditorTheme) {
    std::ofstream(workspace / "n.ipynb") << notebook_text({"x = 1"});
    const auto kernels = jupyter_kernel_names(environment);
    ASSERT_FALSE(kernels.empty()) << "Debian's Python kernel is installed for these tests";
    const auto python_version = output_lines("/usr/bin/python3", {"--version"}, environment);
    ASSERT_EQ(python_version.size(), 1u);

    start_program({"--dialog-answers", json::serialize(json::array{json::string(workspace.string())})});
    // The three checks come one after another, each ending found.
    const std::string dialog = "//*[@role='dialog'][.//*[normalize-space()='Set up Zarvo']]";
    const std::string check = "(" + dialog + "//*[@data-testid='setup-check'])";
    const auto summary = [&](int n) { return check + "[" + std::to_string(n) + "]//*[@data-testid='setup-summary']"; };
    wait_for_text(summary(1), "Python is installed and ready", 120s);
    wait_for_text(summary(2), "pip detected", 60s);
    const std::string kernels_found = std::to_string(kernels.size()) + " kernels available";
    wait_for_text(summary(3), kernels.size() == 1 ? "1 kernel available" : kernels_found, 60s);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(driver->find_all_xpath_now(check + "[" + std::to_string(n) + "][@data-status='found']").size(), 1u)
            << "check " << n;
    }
    // Every kernel Jupyter knows is named in the dialog, and nothing else: the row, opened, lists them.
    click(check + "[3]//button");
    text_of(check + "[3]//li");
    std::set<std::string> named;
    for (const auto& item : driver->find_all_xpath_now(check + "[3]//li")) named.insert(driver->element_text(item));
    EXPECT_EQ(named, kernels);
    // The Python row, opened, names the interpreter and its version.
    click(check + "[1]//button");
    const std::string version = python_version.front().substr(python_version.front().find(' ') + 1);
    EXPECT_EQ(text_of(check + "[1]//*[contains(@class, 'font-mono')]"), "/usr/bin/python3 — v" + version);
    keep_step("first-run");

    click(dialog + "//button[@aria-label='Close']");
    wait_until_gone(dialog);

    // Compute lists the system's Python and, under it or as other kernels, the same kernels.
    click("//button[@title='Compute']");
    text_of("//h1[normalize-space()='Environments']");
    const std::string system_card = "//*[@data-testid='environment-card'][.//*[normalize-space()='/usr']]";
    text_of(system_card, 60s);
    for (const auto& toggle :
         driver->find_all_xpath_now("//button[@aria-expanded='false'][contains(., 'Installed kernels')]")) {
        driver->click_element(toggle);
    }
    std::set<std::string> listed;
    for (const auto& row : driver->find_all_xpath_now("//*[@data-testid='kernel-row']/span[2]"))
        listed.insert(driver->element_text(row));
    EXPECT_EQ(listed, kernels);
    keep_step("compute");

    // A notebook's code cell paints the default editor theme, VS Code Dark...
    click("//button[@title='Files']");
    click("//button[normalize-space()='Open folder']");
    open_tree_item("n.ipynb");
    const std::string cell_editor = "(//*[@data-testid='code-cell'])[1]//*[contains(@class, 'cm-editor')]";
    wait_for_css(cell_editor, "background-color", "rgb(30, 30, 30)");
    keep_step("notebook-before");

    // ... until Settings chooses another.
    click("//button[@title='Settings']");
    click("//nav[@aria-label='Settings']//button[normalize-space()='Appearance']");
    click("//button[@aria-label='Editor theme']");
    click("//*[@role='listbox'][@aria-label='Editor theme']//*[@role='option'][normalize-space()='Dracula']");
    // The preview under the picker paints the chosen theme.
    wait_for_css("//*[@data-testid='theme-preview']", "background-color", "rgb(40, 42, 54)");
    keep_step("settings");
    click("//*[@role='tab'][contains(normalize-space(), 'n.ipynb')]");
    wait_for_css(cell_editor, "background-color", "rgb(40, 42, 54)");
    keep_step("notebook-after");
}

}  // namespace
