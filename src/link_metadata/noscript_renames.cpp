#include "link_metadata/noscript_renames.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "link_metadata/ascii_case.hpp"

namespace zarvo::link_metadata {
namespace {

constexpr std::string_view noscript_tag = "noscript";
constexpr std::string_view raw_text_stand_in = "noframes";

// Elements whose content the tokenizer reads as text up to their own end tag.
constexpr std::array<std::string_view, 8> text_elements = {"script",  "style",    "xmp",      "iframe",
                                                           "noembed", "noframes", "textarea", "title"};

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_tag_name(char c) { return is_space(c) || c == '/' || c == '>'; }

// The first "</name" at or after `from` and before `limit` followed by a character that may end
// a tag name: where the raw text of a `name` element ends.
std::size_t end_tag_of(const std::string& text, std::size_t from, std::string_view name,
                       std::size_t limit = std::string::npos) {
    const std::string_view searched = std::string_view(text).substr(0, limit);
    for (std::size_t at = searched.find("</", from); at != std::string::npos; at = searched.find("</", at + 1)) {
        if (!iequals_at(text, at + 2, name)) continue;
        const std::size_t next = at + 2 + name.size();
        if (next < text.size() && ends_tag_name(text[next])) return at;
    }
    return std::string::npos;
}

// Writes `name` over the tag name at `at`, each letter in the case the page wrote there.
void rewrite_name(std::string& text, std::size_t at, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool upper = text[at + i] >= 'A' && text[at + i] <= 'Z';
        text[at + i] = upper ? static_cast<char>(name[i] - 32) : name[i];
    }
}

struct Tag {
    std::string_view name;
    std::size_t end = std::string::npos;  // just past its ">"; npos when the text ends inside it
    bool self_closing = false;
};

// Reads the tag whose name starts at `name_start`, through its attributes as the tokenizer
// reads them, so that a ">" or "<" inside a quoted value does not end it.
Tag read_tag(const std::string& text, std::size_t name_start) {
    Tag tag;
    std::size_t i = name_start;
    while (i < text.size() && !ends_tag_name(text[i])) ++i;
    tag.name = std::string_view(text).substr(name_start, i - name_start);
    enum class State { before_name, name, after_name, before_value, unquoted, after_quoted } state = State::before_name;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // Quoted values are passed over whole, so a ">" ends the tag in every state here.
        if (c == '>') {
            tag.self_closing = state == State::before_name && text[i - 1] == '/';
            tag.end = i + 1;
            return tag;
        }
        switch (state) {
        case State::before_name:
            if (!is_space(c) && c != '/') state = State::name;
            break;
        case State::name:
        case State::after_name:
            if (c == '=') {
                state = State::before_value;
            } else if (c == '/') {
                state = State::before_name;
            } else if (is_space(c)) {
                state = State::after_name;
            } else {
                state = State::name;
            }
            break;
        case State::before_value:
            if (c == '"' || c == '\'') {
                i = text.find(c, i + 1);
                if (i == std::string::npos) return tag;
                state = State::after_quoted;
            } else if (!is_space(c)) {
                state = State::unquoted;
            }
            break;
        case State::unquoted:
            if (is_space(c)) state = State::before_name;
            break;
        case State::after_quoted:
            // Anything else starts the next attribute, a missing space notwithstanding.
            state = State::before_name;
            if (!is_space(c) && c != '/') state = State::name;
            break;
        }
    }
    return tag;
}

// Where the markup construct beginning with "<!" or "<?" at `at` ends; npos when the text ends
// inside it.
std::size_t comment_end(const std::string& text, std::size_t at, bool foreign) {
    if (text.compare(at, 4, "<!--") == 0) {
        if (text.compare(at + 4, 1, ">") == 0) return at + 5;
        if (text.compare(at + 4, 2, "->") == 0) return at + 6;
        for (std::size_t dashes = text.find("--", at + 4); dashes != std::string::npos;
             dashes = text.find("--", dashes + 1)) {
            if (text.compare(dashes + 2, 1, ">") == 0) return dashes + 3;
            if (text.compare(dashes + 2, 2, "!>") == 0) return dashes + 4;
        }
        return std::string::npos;
    }
    if (foreign && text.compare(at, 9, "<![CDATA[") == 0) {
        const std::size_t close = text.find("]]>", at + 9);
        return close == std::string::npos ? close : close + 3;
    }
    const std::size_t close = text.find('>', at + 2);
    return close == std::string::npos ? close : close + 1;
}

bool names_foreign_root(std::string_view name) { return iequals(name, "svg") || iequals(name, "math"); }

}  // namespace

std::size_t rename_noscript(std::string& text, NoscriptRename& tag) {
    text.replace(tag.start + 1, raw_text_stand_in.size(), raw_text_stand_in);
    const std::size_t end = end_tag_of(text, tag.start + tag.tag_length, noscript_tag);
    // A "</noframes" inside the raw text would now end it early; the names swap, so the raw text
    // keeps its length and still ends where the page's noscript ends.
    for (std::size_t early = end_tag_of(text, tag.start + tag.tag_length, raw_text_stand_in, end);
         early != std::string::npos; early = end_tag_of(text, early + 2, raw_text_stand_in, end)) {
        rewrite_name(text, early + 2, noscript_tag);
        tag.swapped = true;
    }
    if (end != std::string::npos) text.replace(end + 2, raw_text_stand_in.size(), raw_text_stand_in);
    return end;
}

std::string unswap_end_tags(std::string raw_text) {
    for (std::size_t at = end_tag_of(raw_text, 0, noscript_tag); at != std::string::npos;
         at = end_tag_of(raw_text, at + 2, noscript_tag)) {
        rewrite_name(raw_text, at + 2, raw_text_stand_in);
    }
    return raw_text;
}

std::vector<NoscriptRename> rename_plain_noscripts(std::string& text) {
    std::vector<NoscriptRename> renames;
    // Open svg and math elements, counted by name alone; their content is neither raw text nor
    // holds HTML noscript elements.
    int foreign_depth = 0;
    bool in_select = false;
    for (std::size_t at = text.find('<'); at != std::string::npos && at + 1 < text.size(); at = text.find('<', at)) {
        const char next = text[at + 1];
        if (next == '!' || next == '?') {
            at = comment_end(text, at, foreign_depth > 0);
        } else if (next == '/' && at + 2 < text.size() && is_letter(text[at + 2])) {
            const Tag tag = read_tag(text, at + 2);
            if (foreign_depth > 0 && names_foreign_root(tag.name)) --foreign_depth;
            if (foreign_depth == 0 && iequals(tag.name, "select")) in_select = false;
            at = tag.end;
        } else if (next == '/') {
            at = text.compare(at + 2, 1, ">") == 0 ? at + 3 : comment_end(text, at, false);
        } else if (!is_letter(next)) {
            ++at;
        } else {
            const std::size_t start = at;
            const Tag tag = read_tag(text, start + 1);
            at = tag.end;
            if (at == std::string::npos) break;
            const bool opens_foreign = names_foreign_root(tag.name) && !tag.self_closing;
            if (foreign_depth > 0) {
                if (opens_foreign) ++foreign_depth;
            } else if (opens_foreign) {
                foreign_depth = 1;
            } else if (iequals(tag.name, "select")) {
                in_select = true;
            } else if (iequals(tag.name, "plaintext")) {
                break;
            } else if (iequals(tag.name, noscript_tag) && !in_select) {
                renames.push_back({start, tag.end - start});
                at = rename_noscript(text, renames.back());
            } else if (const auto element = std::find_if(text_elements.begin(), text_elements.end(),
                                                         [&](std::string_view e) { return iequals(tag.name, e); });
                       element != text_elements.end()) {
                // Continue at its end tag, read like any other.
                at = end_tag_of(text, tag.end, *element);
            }
        }
    }
    return renames;
}

}  // namespace zarvo::link_metadata
