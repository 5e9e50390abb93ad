#include "link_metadata/markup_reading.hpp"

#include <algorithm>
#include <array>

#include "link_metadata/ascii_case.hpp"

namespace zarvo::link_metadata {
namespace {

// Elements whose content the tokenizer reads as text up to their own end tag.
constexpr std::array<std::string_view, 8> text_elements = {"script",  "style",    "xmp",      "iframe",
                                                           "noembed", "noframes", "textarea", "title"};
// Of those, the ones that a select passes on to the tree; it drops the other start tags, so
// what follows them there is markup.
constexpr std::array<std::string_view, 2> text_elements_in_select = {"script", "textarea"};
// Start tags that close a select they stand in: a select of their own, or a form field.
constexpr std::array<std::string_view, 4> select_closers = {"select", "input", "keygen", "textarea"};

bool is_one_of(std::string_view name, const auto& names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals(name, n); });
}

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_tag_name(char c) { return is_space(c) || c == '/' || c == '>'; }

// Reads the tag whose name starts at `name_start`, through its attributes as the tokenizer
// reads them, so that a ">" or "<" inside a quoted value does not end it.
Tag read_tag(const std::string& text, std::size_t name_start, bool with_attributes) {
    Tag tag;
    std::size_t i = name_start;
    while (i < text.size() && !ends_tag_name(text[i])) ++i;
    tag.name = std::string_view(text).substr(name_start, i - name_start);
    const auto begin_attribute = [&](std::size_t at) {
        if (with_attributes) tag.attributes.push_back({at, at + 1, at + 1});
    };
    const auto extend_attribute = [&](std::size_t past, bool in_name) {
        if (!with_attributes) return;
        tag.attributes.back().end = past;
        if (in_name) tag.attributes.back().name_end = past;
    };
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
            if (!is_space(c) && c != '/') {
                state = State::name;
                begin_attribute(i);
            }
            break;
        case State::name:
        case State::after_name:
            if (c == '=') {
                state = State::before_value;
                extend_attribute(i + 1, false);
            } else if (c == '/') {
                state = State::before_name;
            } else if (is_space(c)) {
                state = State::after_name;
            } else if (state == State::after_name) {
                state = State::name;
                begin_attribute(i);
            } else {
                extend_attribute(i + 1, true);
            }
            break;
        case State::before_value:
            if (c == '"' || c == '\'') {
                i = text.find(c, i + 1);
                if (i == std::string::npos) return tag;
                state = State::after_quoted;
                extend_attribute(i + 1, false);
            } else if (!is_space(c)) {
                state = State::unquoted;
                extend_attribute(i + 1, false);
            }
            break;
        case State::unquoted:
            if (is_space(c)) {
                state = State::before_name;
            } else {
                extend_attribute(i + 1, false);
            }
            break;
        case State::after_quoted:
            // Anything else starts the next attribute, a missing space notwithstanding.
            state = State::before_name;
            if (!is_space(c) && c != '/') {
                state = State::name;
                begin_attribute(i);
            }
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

std::size_t end_tag_of(const std::string& text, std::size_t from, std::string_view name, std::size_t limit) {
    const std::string_view searched = std::string_view(text).substr(0, limit);
    for (std::size_t at = searched.find("</", from); at != std::string::npos; at = searched.find("</", at + 1)) {
        if (!iequals_at(text, at + 2, name)) continue;
        const std::size_t next = at + 2 + name.size();
        if (next < text.size() && ends_tag_name(text[next])) return at;
    }
    return std::string::npos;
}

void rewrite_name(std::string& text, std::size_t at, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool upper = text[at + i] >= 'A' && text[at + i] <= 'Z';
        text[at + i] = upper ? static_cast<char>(name[i] - 32) : name[i];
    }
}

void read_plain_markup(std::string& text, std::size_t from, const MarkupReading& reading, std::size_t to) {
    const std::size_t limit = std::min(to, text.size());
    // Open svg and math elements, counted by name alone; their content is neither raw text nor
    // holds HTML noscript elements.
    int foreign_depth = 0;
    bool in_select = false;
    for (std::size_t at = text.find('<', from); at != std::string::npos && at + 1 < limit; at = text.find('<', at)) {
        const char next = text[at + 1];
        if (next == '!' || next == '?') {
            const bool cdata = foreign_depth > 0 && text.compare(at, 9, "<![CDATA[") == 0;
            at = cdata && reading.into_cdata ? at + 9 : comment_end(text, at, foreign_depth > 0);
        } else if (next == '/' && at + 2 < text.size() && is_letter(text[at + 2])) {
            Tag tag = read_tag(text, at + 2, reading.with_attributes);
            if (tag.end == std::string::npos) break;
            tag.is_end_tag = true;
            if (reading.on_tag) reading.on_tag(at, tag);
            if (foreign_depth > 0 && names_foreign_root(tag.name)) --foreign_depth;
            if (foreign_depth == 0 && iequals(tag.name, "select")) in_select = false;
            at = tag.end;
        } else if (next == '/') {
            at = text.compare(at + 2, 1, ">") == 0 ? at + 3 : comment_end(text, at, false);
        } else if (!is_letter(next)) {
            ++at;
        } else {
            const std::size_t start = at;
            Tag tag = read_tag(text, start + 1, reading.with_attributes);
            at = tag.end;
            if (at == std::string::npos) break;
            if (reading.on_tag) reading.on_tag(start, tag);
            const bool opens_foreign = names_foreign_root(tag.name) && !tag.self_closing;
            if (foreign_depth > 0) {
                if (opens_foreign) ++foreign_depth;
                continue;
            }
            const bool was_in_select = in_select;
            if (in_select && is_one_of(tag.name, select_closers)) {
                in_select = false;
            } else if (!in_select && iequals(tag.name, "select")) {
                in_select = true;
            }
            // A select drops every other start tag: svg, math, plaintext and noscript alike.
            if (was_in_select && !is_one_of(tag.name, text_elements_in_select)) continue;
            if (opens_foreign) {
                foreign_depth = 1;
            } else if (iequals(tag.name, "plaintext")) {
                break;
            } else if (iequals(tag.name, "noscript")) {
                at = reading.on_noscript(start, tag);
            } else if (const auto element = std::find_if(text_elements.begin(), text_elements.end(),
                                                         [&](std::string_view e) { return iequals(tag.name, e); });
                       element != text_elements.end()) {
                // Continue at its end tag, read like any other.
                at = end_tag_of(text, tag.end, *element);
            }
        }
    }
}

}  // namespace zarvo::link_metadata
