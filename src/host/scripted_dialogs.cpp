/*
 * Plays back prepared dialog answers, with choosers and questions drawing from one queue, so the
 * list must follow the order in which dialogs open.
 */
#include "host/scripted_dialogs.hpp"

#include <boost/json/parse.hpp>

#include <cstdio>

namespace zarvo::host {

ScriptedDialogs::ScriptedDialogs(boost::json::array answers) {
    for (auto& answer : answers) answers_.push_back(std::move(answer));
}

boost::json::value ScriptedDialogs::next() {
    if (answers_.empty()) return nullptr;
    boost::json::value answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

boost::json::value ScriptedDialogs::answer_open() { return next(); }

bool ScriptedDialogs::answer_confirm() {
    // This uses up an answer of any type: with ["a", true], the first question gives false and the
    // second true.
    boost::json::value answer = next();
    return answer.is_bool() && answer.get_bool();
}

std::optional<boost::json::array> parse_dialog_answers(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(text, ec);
    if (ec || !parsed.is_array()) {
        std::fprintf(stderr, "zarvo: --dialog-answers expects a JSON array\n");
        return std::nullopt;
    }
    // get_array returns a reference, so without the move the array would be copied.
    return std::move(parsed.get_array());
}

}  // namespace zarvo::host
