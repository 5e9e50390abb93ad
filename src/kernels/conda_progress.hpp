#pragma once
// Reading conda's `--json` progress lines into installation progress.

#include "kernels/types.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::kernels {

/// Receives each progress value of an installation, in order; it cannot fail.
using ProgressCallback = std::function<void(const InstallProgress&)>;

/// One item conda reports: its label (the "fetch" text, trimmed) and how much of it is done.
struct CondaProgressLine {
    std::string label;
    /// "progress" / "maxval" within 0..1; none when either is not a number or "maxval" is not above 0.
    std::optional<double> fraction;
    bool operator==(const CondaProgressLine&) const = default;
};

/// The item of one line of conda's standard output; none for a line that is not one JSON value
/// with a text under "fetch" (conda's banner, its final report). conda separates its progress
/// lines with a line feed and a NUL, so NULs that open the line are dropped first.
std::optional<CondaProgressLine> parse_conda_progress_line(std::string_view line);

/// Turns conda's progress lines into "Downloading {}…" statuses (one per new label) and download
/// fractions, for one installation.
class CondaProgressReader {
public:
    explicit CondaProgressReader(ProgressCallback progress) : progress_(std::move(progress)) {}
    /// Takes one line as read from the pipe (any bytes; text that is not UTF-8 is read lossily).
    void line(std::string_view raw);

private:
    ProgressCallback progress_;
    std::string previous_label_;
};

}  // namespace zarvo::kernels
