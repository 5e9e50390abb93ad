#pragma once
#include "runtime/process_spawn_fd.hpp"

namespace zarvo::runtime {

/// Hands the pidfd of a child nobody waits for any more to a background thread, which reaps the child
/// whenever it ends, so no zombie remains and the caller never blocks.
void reap_in_background(UniqueFd pidfd);

}  // namespace zarvo::runtime
