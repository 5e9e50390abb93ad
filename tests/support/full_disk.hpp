#pragma once
// A full disk in miniature, for a test's child process (a death test): past a size limit a write
// comes back short, and the next one fails with EFBIG, as on a disk that has just filled up.

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace zarvo::testing {

/// From now on no file of this process grows past `bytes`, the file that holds a death test's
/// standard error included, so leave room for the message. Only for a child that ends with the
/// test: the limit is never lifted.
inline void fill_disk_after(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
}

}  // namespace zarvo::testing
