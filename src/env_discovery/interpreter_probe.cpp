/*
 * Carries one probe from cache lookup to cache store. The constructor stamps the interpreter and
 * notes the time before anything runs; a caller asks remembered() first and, on a miss, runs
 * python_args(), passes the output through take_folders() and hands the answer to remember().
 * Without a stamp the statement runs alone and nothing is stored.
 */
#include "env_discovery/interpreter_probe.hpp"

namespace zarvo::env_discovery {

InterpreterProbe::InterpreterProbe(std::string interpreter, ProbeFact fact)
    : interpreter_(std::move(interpreter)), fact_(fact), cache_(user_probe_cache()), started_ns_(wall_clock_ns()) {
    if (cache_) stamp_ = interpreter_stamp(interpreter_);
}

std::optional<std::optional<std::string>> InterpreterProbe::remembered() const {
    if (!cache_ || !stamp_) return std::nullopt;
    return cache_->answer(interpreter_, fact_, *stamp_, fact_ == ProbeFact::version ? "" : import_environment());
}

std::vector<std::string> InterpreterProbe::python_args(std::string_view statement) const {
    if (!stamp_) return {"-c", std::string(statement)};
    return {"-c", std::string(import_folders_statement) + std::string(statement)};
}

std::string InterpreterProbe::take_folders(std::string stdout_text) {
    if (!stamp_) return stdout_text;
    auto split = split_import_folders(stdout_text);
    if (!split) return stdout_text;
    folders_ = std::move(split->first);
    return std::move(split->second);
}

void InterpreterProbe::remember(std::optional<std::string> answer, const runtime::ExitStatus& ended) {
    if (!cache_ || !stamp_ || !ended.code) return;
    ProbeConditions conditions{*stamp_, {}, {}};
    // A version answer rests on the interpreter's stamp alone; other facts also need the folders
    // that take_folders() captured.
    if (fact_ != ProbeFact::version) {
        if (!folders_) return;
        for (const auto& folder : *folders_) {
            conditions.folders.push_back(folder_stamp(folder));
            // One folder unsettled since the probe began drops the whole answer, as it cannot be
            // tied to one state.
            if (unsettled_since(conditions.folders.back(), started_ns_)) return;
        }
        conditions.environment = import_environment();
    }
    cache_->remember(interpreter_, fact_, std::move(conditions), std::move(answer));
}

}  // namespace zarvo::env_discovery
