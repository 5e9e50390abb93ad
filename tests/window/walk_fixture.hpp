#pragma once
// The user walks through the real window: a workspace folder opened as a user opens it, and a
// picture of the window kept at each main step so a person can look the walk over afterwards.

#include "window_fixture.hpp"

#include <filesystem>
#include <string>

namespace zarvo::testing {

class WindowWalk : public WindowAutomation {
protected:
    void SetUp() override;
    /// Keeps a picture of the window as the walk left it when the walk failed, so a failure in a
    /// run nobody watched shows where the window was.
    void TearDown() override;
    /// The system's own programs only: what the walk finds never depends on the tools in the
    /// home of whoever runs it, nor on the variables that point into it.
    std::vector<std::string> extra_environment() const override {
        return {"PATH=/usr/bin:/bin", "PYENV_ROOT=",         "CONDA_PREFIX=",       "CONDA_EXE=",
                "VIRTUAL_ENV=",       "WORKON_HOME=",        "PYTHONPATH=",         "JUPYTER_PATH=",
                "JUPYTER_DATA_DIR=",  "JUPYTER_CONFIG_DIR=", "JUPYTER_RUNTIME_DIR="};
    }

    /// Starts the program as the base does, in a window as large as the screen, so a walk's
    /// notebook fits without scrolling past its controls.
    void start_program(std::vector<std::string> args = {}) override;
    /// Starts the program with the open-folder dialog answering `folder`, closes the first-run
    /// setup, opens the folder from the welcome screen and waits for the tree to list `shown`.
    void open_workspace(const std::filesystem::path& folder, const std::string& shown);
    /// Opens the file tree's entry `name` with a click.
    void open_tree_item(const std::string& name);

    /// Keeps a picture of the window as `<test>-<nn>-<step>.png` in `$ZARVO_WALK_SHOTS`, or in
    /// the test output's "walks" folder when that is not set.
    void keep_step(const std::string& step);

    /// The workspace of the walk, inside the scratch directory.
    std::filesystem::path workspace;

private:
    int steps_ = 0;
};

}  // namespace zarvo::testing
