#pragma once
// Decoding of kernel JSON as forgiving as Jupyter's own client: text that is not valid UTF-8, and
// escapes of unpaired UTF-16 surrogates, become U+FFFD instead of failing the message.

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace zarvo::kernel {

/// Parses JSON, repairing bad UTF-8 and unpaired surrogate escapes to U+FFFD. Throws
/// boost::system::system_error with the parser's message when the text is not JSON even after repair.
boost::json::value parse_lenient_json(std::string_view text);

}  // namespace zarvo::kernel
