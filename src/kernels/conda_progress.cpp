/*
 * Turns raw output lines of conda into progress values. The parser is stateless and yields nothing
 * for lines that are not progress; the reader adds the memory of the last label, which decides
 * whether a status goes out before the download fraction.
 */
#include "kernels/conda_progress.hpp"

#include "shell_env.hpp"
#include "wire/utf8.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cmath>

namespace zarvo::kernels {
namespace {

// Integers and floating-point numbers alike; none for anything else.
std::optional<double> number_at(const boost::json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value) return std::nullopt;
    if (value->is_double()) return value->get_double();
    if (value->is_int64()) return static_cast<double>(value->get_int64());
    if (value->is_uint64()) return static_cast<double>(value->get_uint64());
    return std::nullopt;
}

}  // namespace

std::optional<CondaProgressLine> parse_conda_progress_line(std::string_view line) {
    const std::string text = wire::utf8_lossy(line);
    // A view into text, which therefore has to live until parsing is done. The lossy conversion
    // comes first because the JSON parser rejects invalid UTF-8.
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '\0') rest.remove_prefix(1);
    rest = trim_unicode_space(rest);

    boost::system::error_code ec;
    const boost::json::value document = boost::json::parse(rest, ec);
    if (ec || !document.is_object()) return std::nullopt;
    const auto& object = document.get_object();
    const auto* fetch = object.if_contains("fetch");
    if (!fetch || !fetch->is_string()) return std::nullopt;

    CondaProgressLine item;
    item.label = std::string(trim_unicode_space(std::string_view(fetch->get_string())));
    const auto maxval = number_at(object, "maxval");
    const auto progress = number_at(object, "progress");
    // A fraction that is not known (or not finite) goes out as null rather than as a made-up 0.
    if (maxval && progress && *maxval > 0 && std::isfinite(*maxval) && std::isfinite(*progress)) {
        // For example, 30 of 120 gives 0.25, and 130 of 120 is held at 1.0.
        item.fraction = std::clamp(*progress / *maxval, 0.0, 1.0);
    }
    return item;
}

void CondaProgressReader::line(std::string_view raw) {
    auto item = parse_conda_progress_line(raw);
    if (!item) return;
    // Only the previous label is remembered, so the sequence a, b, a sends three statuses. It
    // starts empty, so a first item with an empty label sends a fraction alone.
    if (item->label != previous_label_) {
        previous_label_ = item->label;
        progress_(InstallStatus{"Downloading " + item->label + "\xE2\x80\xA6"});
    }
    progress_(InstallDownload{item->label, item->fraction});
}

}  // namespace zarvo::kernels
