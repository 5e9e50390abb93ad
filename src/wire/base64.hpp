#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::wire {

// Standard base64 (RFC 4648 alphabet) with '=' padding; terminal output and comm buffers travel
// in it.
std::string base64_encode(std::string_view bytes);

// The bytes of strict base64 text: the standard alphabet, a length that is a multiple of four and
// '=' only as the final padding; none for any other text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace zarvo::wire
