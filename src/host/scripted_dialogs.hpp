#pragma once
// Dialog answers fixed when the program starts, for hosts that run under a test: nothing is
// shown, each dialog takes the next answer, first to last, and null once they run out.

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <deque>
#include <optional>
#include <string_view>

namespace zarvo::host {

class ScriptedDialogs {
public:
    explicit ScriptedDialogs(boost::json::array answers);

    /// An open dialog: the answer as it stands (a path, a list of paths or null).
    boost::json::value answer_open();
    /// A question: true only for an answer true.
    bool answer_confirm();

private:
    std::deque<boost::json::value> answers_;

    boost::json::value next();
};

/// The value of `--dialog-answers`: a JSON array; none (and a line on standard error) otherwise.
std::optional<boost::json::array> parse_dialog_answers(std::string_view text);

}  // namespace zarvo::host
