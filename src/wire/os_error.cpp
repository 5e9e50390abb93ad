/*
 * Formats an errno value through the GNU strerror_r, whose returned pointer need not be buf.
 */
#include "wire/os_error.hpp"

#include <cstring>

namespace zarvo::wire {

std::string os_error_text(int error) {
    char buf[256];
    const char* text = strerror_r(error, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(error) + ")";
}

}  // namespace zarvo::wire
