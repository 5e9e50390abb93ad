#pragma once

namespace zarvo::runtime {

/// First call of main: reopens any of descriptors 0-2 that were closed on /dev/null, so files we open
/// never land there, ignores SIGPIPE so a vanished reader shows up as EPIPE instead of killing us, and
/// gives SIGCHLD back its default disposition so that every child's exit can be waited for.
void process_hygiene();

}  // namespace zarvo::runtime
