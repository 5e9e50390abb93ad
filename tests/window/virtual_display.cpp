/*
 * Starts Xvfb and builds the DISPLAY name from the number it prints.
 */
#include "virtual_display.hpp"

#include <stdexcept>
#include <string>

namespace zarvo::testing {

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& environment) {
    using namespace std::chrono_literals;
    server_ = std::make_unique<TestProcess>(
        program,
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                                 "-noreset"},
        environment, true);
    // The server writes its number once it is ready for clients, so this read also serves as the
    // wait for its start.
    auto number = server_->read_line(30s);
    if (!number || number->empty()) throw std::runtime_error("Xvfb reported no display number");
    name_ = ":" + *number;
}

}  // namespace zarvo::testing
