#pragma once
// An X server of the test's own (Xvfb), so the window never depends on the desktop the tests
// happen to run under and never shows on it.

#include "test_process.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zarvo::testing {

class VirtualDisplay {
public:
    /// Starts Xvfb on the first free display number (Xvfb picks it and reports it when ready).
    explicit VirtualDisplay(const std::vector<std::string>& environment);
    /// The value for DISPLAY, e.g. ":99".
    const std::string& name() const { return name_; }

    static constexpr const char* program = "/usr/bin/Xvfb";
    /// The screen's size in pixels.
    static constexpr int width = 1280;
    static constexpr int height = 800;

private:
    std::unique_ptr<TestProcess> server_;
    std::string name_;
};

}  // namespace zarvo::testing
