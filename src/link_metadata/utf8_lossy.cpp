/*
 * Makes page bytes valid UTF-8 through the URL code's own converter.
 */
#include "link_metadata/utf8_lossy.hpp"

#include "url/code_points.hpp"

namespace zarvo::link_metadata::detail {

std::string utf8_lossy(std::string_view bytes) { return url::detail::to_valid_utf8(bytes); }

}  // namespace zarvo::link_metadata::detail
