#pragma once
// `rg --json` as the oracle of the content search: per file, each matching line's number, text
// (without its line end) and first-match columns in characters.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zarvo::fs_search::testing {

struct OracleQuery {
    std::string text;
    bool case_sensitive, whole_word, regex;
};

using MatchLine = std::tuple<std::uint32_t, std::string, std::uint32_t, std::uint32_t>;
using MatchesByFile = std::map<std::string, std::vector<MatchLine>>;

/// What ripgrep finds for `query` under `root`, keyed by the path it prints.
MatchesByFile ripgrep_matches(const std::string& root, const OracleQuery& query);

}  // namespace zarvo::fs_search::testing
