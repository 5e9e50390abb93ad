/*
 * Runs rg on a folder and turns its JSON lines into the per-file match lists that a content search
 * can be compared with. The query's flags become command-line switches, and each match message
 * adds one entry under the path that rg printed.
 */
#include "ripgrep_oracle.hpp"

#include <boost/json.hpp>

#include "fs_search/unicode_text.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search::testing {

MatchesByFile ripgrep_matches(const std::string& root, const OracleQuery& q) {
    std::vector<std::string> argv = {"rg", "--no-config", "--json"};
    if (!q.regex) argv.push_back("-F");
    if (!q.case_sensitive) argv.push_back("-i");
    if (q.whole_word) argv.push_back("-w");
    argv.insert(argv.end(), {"-e", q.text, root});
    MatchesByFile out;
    for (const auto& line : split(run_command(argv, root), '\n')) {
        const auto v = boost::json::parse(line).as_object();
        // rg also emits begin, end and summary messages, which carry no matching line.
        if (v.at("type").as_string() != "match") continue;
        const auto& d = v.at("data").as_object();
        std::string text(d.at("lines").as_object().at("text").as_string());
        const auto& first = d.at("submatches").as_array().at(0).as_object();
        const auto start = static_cast<std::size_t>(first.at("start").to_number<std::int64_t>());
        const auto end = static_cast<std::size_t>(first.at("end").to_number<std::int64_t>());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // rg gives the offsets in bytes, so char_column converts them using the line's text; a
        // two-byte letter before the match moves the byte offset by 2 but the column by 1.
        out[std::string(d.at("path").as_object().at("text").as_string())].emplace_back(
            static_cast<std::uint32_t>(d.at("line_number").to_number<std::int64_t>()), text, char_column(text, start),
            char_column(text, end));
    }
    return out;
}

}  // namespace zarvo::fs_search::testing
