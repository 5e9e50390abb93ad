#pragma once
// An internal failure with its chain of causes, carried up to the IPC boundary where details()
// becomes the `details` text of the subsystem's error record.
//
//   throw ContextError("failed to start kernel", {"failed to spawn `python3`", "No such file or directory"});
//   e.details() == "failed to start kernel: failed to spawn `python3`: No such file or directory"

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo::wire {

class ContextError : public std::runtime_error {
public:
    explicit ContextError(std::string message, std::vector<std::string> causes = {});

    // Wraps a lower-level failure: its message (and, for a ContextError, its own causes) become
    // the causes of the new error.
    static ContextError wrap(std::string message, const std::exception& cause);

    const std::string& message() const { return message_; }
    // Outermost first.
    const std::vector<std::string>& causes() const { return causes_; }

    // The message and every cause joined with ": ", outermost first; an empty cause is skipped.
    std::string details() const;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

}  // namespace zarvo::wire
