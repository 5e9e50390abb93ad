#pragma once
// The records the workspace searches answer with, and the options the frontend sends, each with
// its wire description (camelCase keys, as the search panel reads them).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire/descriptor.hpp"

namespace zarvo::fs_search {

/// One file or directory found by name.
struct FileHit {
    std::string path;  // absolute when the root is
    std::string rel;   // relative to the search root, for display
    std::string name;  // last component only
    bool isDir = false;
};

/// The answer of the file-name search: hits in walk order.
struct FileSearchResult {
    std::vector<FileHit> hits;
    bool truncated = false;  // the entry budget or the hit limit stopped the walk
};

/// How to search file contents.
struct ContentSearchOptions {
    bool caseSensitive = false;
    bool wholeWord = false;
    bool regex = false;
    std::optional<std::uint32_t> maxResults;  // global cap on matching lines
    std::optional<std::uint32_t> maxPerFile;  // cap on lines reported for one file
};

/// One matching line; columns count Unicode scalar values of lineText.
struct LineMatch {
    std::uint32_t lineNumber = 0;  // 1-based
    std::string lineText;          // without trailing line feeds and carriage returns
    std::uint32_t colStart = 0;
    std::uint32_t colEnd = 0;
};

/// The matching lines of one file, in file order.
struct FileMatches {
    std::string path;
    std::string rel;
    std::vector<LineMatch> matches;
};

/// The answer of the collected content search, files sorted by rel.
struct ContentSearchResult {
    std::vector<FileMatches> files;
    bool truncated = false;
};

/// A streamed message carrying one file with matches.
struct SearchMatch {
    FileMatches file;
};

/// The last streamed message of a search.
struct SearchDone {
    bool truncated = false;  // the walk stopped early: a cap, the budget, or a newer search
};

/// One message of the streamed search, tagged by "kind".
using SearchEvent = std::variant<SearchMatch, SearchDone>;

}  // namespace zarvo::fs_search

template <>
struct zarvo::wire::Wire<zarvo::fs_search::FileHit> {
    static constexpr auto describe() {
        using zarvo::fs_search::FileHit;
        return record<FileHit>("FileHit", "", field("path", &FileHit::path, " Absolute path of the matched file."),
                               field("rel", &FileHit::rel, " Path relative to the search root, for display."),
                               field("name", &FileHit::name, " File name only."), field("isDir", &FileHit::isDir));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::FileSearchResult> {
    static constexpr auto describe() {
        using zarvo::fs_search::FileSearchResult;
        return record<FileSearchResult>("FileSearchResult", "", field("hits", &FileSearchResult::hits),
                                        field("truncated", &FileSearchResult::truncated,
                                              " True if the scan stopped early (entry budget or hit cap reached)."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::ContentSearchOptions> {
    static constexpr auto describe() {
        using zarvo::fs_search::ContentSearchOptions;
        // A missing or null cap reads as none given; the bindings still list both caps, since the
        // frontend always sends all five keys.
        return record<ContentSearchOptions>(
            "ContentSearchOptions", "", field("caseSensitive", &ContentSearchOptions::caseSensitive),
            field("wholeWord", &ContentSearchOptions::wholeWord), field("regex", &ContentSearchOptions::regex),
            field("maxResults", &ContentSearchOptions::maxResults, " Global cap on total matches across all files."),
            field("maxPerFile", &ContentSearchOptions::maxPerFile, " Cap on matches reported per file."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::LineMatch> {
    static constexpr auto describe() {
        using zarvo::fs_search::LineMatch;
        return record<LineMatch>(
            "LineMatch", "", field("lineNumber", &LineMatch::lineNumber, " 1-based line number."),
            field("lineText", &LineMatch::lineText, " The full matched line (trimmed of the trailing newline)."),
            field("colStart", &LineMatch::colStart, " 0-based character column of the first match on the line."),
            field("colEnd", &LineMatch::colEnd));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::FileMatches> {
    static constexpr auto describe() {
        using zarvo::fs_search::FileMatches;
        return record<FileMatches>("FileMatches", "", field("path", &FileMatches::path),
                                   field("rel", &FileMatches::rel), field("matches", &FileMatches::matches));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::ContentSearchResult> {
    static constexpr auto describe() {
        using zarvo::fs_search::ContentSearchResult;
        return record<ContentSearchResult>("ContentSearchResult", "", field("files", &ContentSearchResult::files),
                                           field("truncated", &ContentSearchResult::truncated));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::SearchMatch> {
    static constexpr auto describe() {
        using zarvo::fs_search::SearchMatch;
        return record<SearchMatch>("", "", field("file", &SearchMatch::file));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::SearchDone> {
    static constexpr auto describe() {
        using zarvo::fs_search::SearchDone;
        return record<SearchDone>("", "", field("truncated", &SearchDone::truncated));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::fs_search::SearchEvent> {
    static constexpr auto describe() {
        using namespace zarvo::fs_search;
        return tagged_union<SearchEvent>(
            "SearchEvent", "kind",
            " A streamed content-search event: one per matching file as the walk finds it,\n"
            " then a final `done` once the walk completes (or is cancelled/capped).",
            alternative<SearchMatch>("match"), alternative<SearchDone>("done"));
    }
};
