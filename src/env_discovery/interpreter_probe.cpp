#include "env_discovery/interpreter_probe.hpp"

#include <time.h>


namespace zarvo::env_discovery {
namespace {

std::int64_t wall_clock_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A folder changed this close to a probe's start may have changed while it ran, after the
// interpreter looked: an answer learned then is not kept. Wide enough for coarse file-system clocks.
constexpr std::int64_t UNSETTLED_NS = 1'000'000'000;

}  // namespace

InterpreterProbe::InterpreterProbe(std::string interpreter, ProbeFact fact)
    : interpreter_(std::move(interpreter)), fact_(fact), cache_(user_probe_cache()), started_ns_(wall_clock_ns()) {
    if (cache_) stamp_ = interpreter_stamp(interpreter_);
}

std::optional<std::optional<std::string>> InterpreterProbe::remembered() const {
    if (!cache_ || !stamp_) return std::nullopt;
    return cache_->answer(interpreter_, fact_, *stamp_);
}

std::vector<std::string> InterpreterProbe::python_args(std::string_view statement) const {
    if (!stamp_) return {"-c", std::string(statement)};
    return {"-c", std::string(IMPORT_FOLDERS_STATEMENT) + std::string(statement)};
}

std::string InterpreterProbe::take_folders(std::string stdout_text) {
    if (!stamp_) return stdout_text;
    auto split = split_import_folders(stdout_text);
    if (!split) return stdout_text;
    folders_ = std::move(split->first);
    return std::move(split->second);
}

void InterpreterProbe::remember(std::optional<std::string> answer) {
    if (!cache_ || !stamp_) return;
    ProbeConditions conditions{*stamp_, {}, {}};
    if (fact_ != ProbeFact::version) {
        if (!folders_) return;
        for (const auto& folder : *folders_) {
            conditions.folders.push_back(folder_stamp(folder));
            const auto& mtime = conditions.folders.back().mtime_ns;
            if (mtime && *mtime >= started_ns_ - UNSETTLED_NS) return;
        }
        conditions.environment = import_environment();
    }
    cache_->remember(interpreter_, fact_, std::move(conditions), std::move(answer));
}

}  // namespace zarvo::env_discovery
