#pragma once
// The free-form JSON objects that kernel messages carry.

#include <boost/json/value.hpp>

#include <map>
#include <string>

namespace zarvo::kernel {

/// A MIME bundle or any other JSON object from text to a free-form value; key order is not part
/// of its meaning.
using JsonMap = std::map<std::string, boost::json::value>;

}  // namespace zarvo::kernel
