#pragma once
// A count of the children this process has started, so that what a cache of their answers saves
// can be counted.

#include <cstdint>

namespace zarvo::runtime {

/// How many children `spawn_process` has started in this process so far.
std::uint64_t children_started();

}  // namespace zarvo::runtime
