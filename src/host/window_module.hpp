#pragma once
// Loading the window's module, which the build embeds in the program.

#include "host/window.hpp"

#include <memory>
#include <string>
#include <variant>

namespace zarvo::host {

/// The module's one entry point: opens the display and makes the window's host, or throws when
/// there is no display. A plain C name, so the loader finds it without knowing C++ mangling.
#define ZARVO_WINDOW_FACTORY "zarvo_make_window"
using WindowFactory = Window* (*)(const AppContext& context, WindowOptions options);

/// Loads the module once (later calls answer the same) and finds its factory; the error text
/// says what the loader said.
std::variant<WindowFactory, std::string> load_window_module();

}  // namespace zarvo::host
