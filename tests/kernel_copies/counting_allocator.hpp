#pragma once
// The program's allocator, replaced so a test can count the buffers large enough to hold a payload
// it sends through: every copy of that payload into memory of its own needs one.

#include <cstddef>

namespace zarvo::testing {

/// From now on, count the allocations of at least `bytes` (0 stops counting); resets the count.
void count_allocations_from(std::size_t bytes);
/// The allocations counted since the last count_allocations_from.
std::size_t counted_allocations();

}  // namespace zarvo::testing
