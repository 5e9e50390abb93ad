#pragma once
// SIGINT and SIGTERM as a readable descriptor, so a host that waits in poll() ends its loop on them
// and the application quits in order (kernels, servers and shells stopped) instead of dying at once.

namespace zarvo::host {

class QuitSignals {
public:
    /// Catches SIGINT and SIGTERM until destroyed; one instance at a time. Throws std::system_error
    /// when the pipe cannot be made.
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    /// Readable once a quit signal came.
    int fd() const { return read_end_; }

private:
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace zarvo::host
