#pragma once
#include <string>
#include <string_view>

namespace zarvo::wire {

// Standard base64 (RFC 4648 alphabet) with '=' padding; terminal output and comm buffers travel
// in it.
std::string base64_encode(std::string_view bytes);

}  // namespace zarvo::wire
