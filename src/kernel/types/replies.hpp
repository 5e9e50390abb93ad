/*
 * Plain values that compare member by member, each followed by a Wire specialization whose
 * describe() pairs a field name with a pointer to the member that holds it. The name strings are
 * separate from the C++ names, so renaming a member leaves the described name alone, and a new
 * member stays out of the description until a field() is added for it.
 */
#pragma once
// The answers of kernel requests that return a value: completions, inspections, session info.

#include "kernel/types/execution_state.hpp"
#include "kernel/types/json_map.hpp"
#include "wire/descriptor.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::kernel {

struct CompleteResult {
    std::vector<std::string> matches;
    std::uint32_t cursor_start = 0;
    std::uint32_t cursor_end = 0;
    bool operator==(const CompleteResult&) const = default;
};

struct InspectResult {
    // Starts false, so a result that was not filled in reads as not found rather than as found
    // with empty data.
    bool found = false;
    JsonMap data;
    bool operator==(const InspectResult&) const = default;
};

struct KernelInfo {
    std::string session_id;
    std::string name;
    std::string display_name;
    std::string language;
    // A fresh value begins as starting, while the strings around it begin empty; for working_dir,
    // empty is also the documented mark of an undeterminable directory.
    ExecutionState execution_state = ExecutionState::starting;
    std::string notebook_path;
    std::string working_dir;
    bool operator==(const KernelInfo&) const = default;
};

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::CompleteResult> {
    static constexpr auto describe() {
        using R = kernel::CompleteResult;
        return record<R>("CompleteResult", "", field("matches", &R::matches), field("cursor_start", &R::cursor_start),
                         field("cursor_end", &R::cursor_end));
    }
};

template <>
struct Wire<kernel::InspectResult> {
    static constexpr auto describe() {
        using R = kernel::InspectResult;
        return record<R>("InspectResult",
                         " Result of an `inspect_request` (Shift+Tab introspection). `data` is a MIME\n"
                         " bundle (typically `text/plain` with ANSI, sometimes `text/html`), matching\n"
                         " the shape of `display_data` output so the frontend can reuse renderers.",
                         field("found", &R::found), field("data", &R::data));
    }
};

template <>
struct Wire<kernel::KernelInfo> {
    static constexpr auto describe() {
        using I = kernel::KernelInfo;
        // Text after a member pointer describes that one field, whereas the second argument of
        // record, empty here, is where InspectResult describes the whole type.
        return record<I>("KernelInfo", "", field("session_id", &I::session_id), field("name", &I::name),
                         field("display_name", &I::display_name), field("language", &I::language),
                         field("execution_state", &I::execution_state),
                         field("notebook_path", &I::notebook_path,
                               " Absolute path of the notebook that owns this kernel (one kernel per notebook)."),
                         field("working_dir", &I::working_dir,
                               " Process working directory \xE2\x80\x94 `dirname(notebook_path)`. Relative paths in\n"
                               " cells (e.g. `../data.csv`) resolve against this. Empty when undeterminable."));
    }
};

}  // namespace zarvo::wire
