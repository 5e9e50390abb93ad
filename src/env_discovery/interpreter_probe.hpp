#pragma once
// One probe of one interpreter, through the user's probe cache: the answer remembered when nothing
// it depends on has changed, else the arguments to run (with the folder statement in front when
// the answer depends on packages) and the remembering of what the run answered.

#include "env_discovery/probe_cache.hpp"
#include "runtime/child_process_status.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::env_discovery {

class InterpreterProbe {
public:
    InterpreterProbe(std::string interpreter, ProbeFact fact);

    /// The answer an earlier probe gave under the same conditions.
    std::optional<std::optional<std::string>> remembered() const;

    /// "-c" and `statement`, preceded by `import_folders_statement` when a package answer can be
    /// kept for this interpreter (a script's is never kept, and runs `statement` alone).
    std::vector<std::string> python_args(std::string_view statement) const;

    /// The output of a run of `python_args` without the folder line, whose folders the answer is
    /// then remembered under; the output as it is when it has no such line.
    std::string take_folders(std::string stdout_text);

    /// Keeps the answer of a probe that ran to its end, when what it depends on is known. An
    /// interpreter killed on the way (a crash in an extension, the system short of memory) said
    /// nothing about itself: only an answer it gave by exiting is kept.
    void remember(std::optional<std::string> answer, const runtime::ExitStatus& ended);

private:
    std::string interpreter_;
    ProbeFact fact_;
    std::shared_ptr<ProbeCache> cache_;
    std::optional<FileStamp> stamp_;
    std::optional<std::vector<std::string>> folders_;
    std::int64_t started_ns_;
};

}  // namespace zarvo::env_discovery
