/*
 * Parses a small selector language and tests HTML elements against the result. SelectorReader
 * walks the text once with a single index: read splits the list at commas, read_compound takes one
 * type with its attribute tests, and unsupported syntax makes the whole parse fail rather than
 * yield part of a selector. Matching then needs one alternative to fit, with its type and all of
 * its attribute tests. select_first applies that to the document's elements in order.
 */
#include "link_metadata/selector.hpp"

#include <algorithm>
#include <array>

#include "link_metadata/ascii_case.hpp"
#include "link_metadata/html_document.hpp"

namespace zarvo::link_metadata {
namespace {

// Attributes whose values HTML compares ASCII case-insensitively in selectors.
constexpr std::array<std::string_view, 46> case_insensitive_attributes = {
    "accept",   "accept-charset", "align",    "alink",      "axis",   "bgcolor",  "charset",   "checked",  "clear",
    "codetype", "color",          "compact",  "declare",    "defer",  "dir",      "direction", "disabled", "enctype",
    "face",     "frame",          "hreflang", "http-equiv", "lang",   "language", "link",      "media",    "method",
    "multiple", "nohref",         "noresize", "noshade",    "nowrap", "readonly", "rel",       "rev",      "rules",
    "scope",    "scrolling",      "selected", "shape",      "target", "text",     "type",      "valign",   "valuetype",
    "vlink"};

// Bytes from 0x80 up are accepted so that UTF-8 names pass through whole.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

class SelectorReader {
public:
    explicit SelectorReader(std::string_view text) : s_(text) {}

    std::optional<Selector> read() {
        Selector selector;
        for (;;) {
            skip_space();
            auto compound = read_compound();
            // A compound must follow the start and each comma, so an empty text and "a," both fail
            // here.
            if (!compound) return std::nullopt;
            selector.alternatives.push_back(std::move(*compound));
            skip_space();
            if (i_ == s_.size()) return selector;
            // Without a comma here the text uses something else, such as the descendant in "div
            // p", and is refused.
            if (s_[i_] != ',') return std::nullopt;
            ++i_;
        }
    }

private:
    void skip_space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\f'))
            ++i_;
    }

    std::string read_name() {
        std::string name;
        while (i_ < s_.size() && is_name_char(s_[i_])) name.push_back(ascii_lower(s_[i_++]));
        return name;
    }

    // A quoted value may be empty, an unquoted one may not. Case is kept, since whether it matters
    // depends on the attribute and element tested.
    std::optional<std::string> read_value() {
        if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
            const char quote = s_[i_++];
            std::string value;
            while (i_ < s_.size() && s_[i_] != quote) {
                // A backslash is dropped and the next character taken as it is, so an escaped
                // quote does not end the value.
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
                value.push_back(s_[i_++]);
            }
            if (i_ == s_.size()) return std::nullopt;
            ++i_;
            return value;
        }
        std::string value;
        while (i_ < s_.size() && is_name_char(s_[i_])) value.push_back(s_[i_++]);
        if (value.empty()) return std::nullopt;
        return value;
    }

    std::optional<CompoundSelector> read_compound() {
        CompoundSelector compound;
        if (i_ < s_.size() && s_[i_] == '*') {
            compound.type.assign(1, '*');
            ++i_;
        } else {
            compound.type = read_name();
        }
        while (i_ < s_.size() && s_[i_] == '[') {
            ++i_;
            skip_space();
            AttributeTest test{read_name(), std::nullopt};
            if (test.name.empty()) return std::nullopt;
            skip_space();
            if (i_ < s_.size() && s_[i_] == '=') {
                ++i_;
                skip_space();
                test.value = read_value();
                if (!test.value) return std::nullopt;
                skip_space();
            }
            // Operators other than "=" end up here: in [rel~=icon] the '~' is neither '=' nor ']',
            // so the parse fails.
            if (i_ >= s_.size() || s_[i_] != ']') return std::nullopt;
            ++i_;
            compound.attributes.push_back(std::move(test));
        }
        if (compound.type.empty() && compound.attributes.empty()) return std::nullopt;
        return compound;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

bool attribute_matches(const AttributeTest& test, const GumboElement& element) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, test.name.c_str());
    if (!attribute) return false;
    if (!test.value) return true;
    // So [rel=ICON] matches rel="icon" on an HTML link, while property, which is not in the table,
    // needs the exact value, as does any attribute of an SVG element.
    const bool case_insensitive = element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                                  std::find(case_insensitive_attributes.begin(), case_insensitive_attributes.end(),
                                            test.name) != case_insensitive_attributes.end();
    return case_insensitive ? iequals(attribute->value, *test.value) : attribute->value == *test.value;
}

bool compound_matches(const CompoundSelector& compound, const GumboElement& element) {
    // The selector's type is already lower-cased, so ignoring case is what lets it match an
    // element name that contains capitals.
    if (!compound.type.empty() && compound.type != "*" && !iequals(element_name(element), compound.type)) {
        return false;
    }
    return std::all_of(compound.attributes.begin(), compound.attributes.end(),
                       [&](const AttributeTest& test) { return attribute_matches(test, element); });
}

}  // namespace

std::optional<Selector> parse_selector(std::string_view text) { return SelectorReader(text).read(); }

bool matches(const Selector& selector, const GumboElement& element) {
    return std::any_of(selector.alternatives.begin(), selector.alternatives.end(),
                       [&](const CompoundSelector& c) { return compound_matches(c, element); });
}

// Each element is tried against the whole list before the next one, so document order outranks the
// order of the alternatives. The pointer is the document's own, and null means no match.
const GumboElement* select_first(const HtmlDocument& document, const Selector& selector) {
    for (const GumboElement* element : document.elements()) {
        if (matches(selector, *element)) return element;
    }
    return nullptr;
}

}  // namespace zarvo::link_metadata
