/*
 * Scans text for a zero byte and, on finding one, throws a ReadError quoting the text as a JSON
 * string.
 */
#include "wire/embedded_nul.hpp"

#include "wire/writer.hpp"

#include <string>

namespace zarvo::wire {

void refuse_embedded_nul(std::string_view text) {
    if (text.find('\0') == std::string_view::npos) return;
    std::string quoted;
    append_json_string(quoted, text, true);
    throw ReadError("invalid value: string " + quoted + ", expected text without a NUL (U+0000) character");
}

}  // namespace zarvo::wire
