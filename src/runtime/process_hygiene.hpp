#pragma once

namespace zarvo::runtime {

/// First call of main: reopens any of descriptors 0-2 that were closed on /dev/null, so files we open
/// never land there, and ignores SIGPIPE so a vanished reader shows up as EPIPE instead of killing us.
void process_hygiene();

}  // namespace zarvo::runtime
