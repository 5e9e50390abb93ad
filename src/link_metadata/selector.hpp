#pragma once
// The small part of CSS selectors that link cards need: lists of compound selectors made of an
// optional type and attribute tests ("meta[property=\"og:title\"], link[rel=icon]"), matched with
// the HTML rules for HTML documents.
#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::link_metadata {

class HtmlDocument;

struct AttributeTest {
    std::string name;                  // lower-cased
    std::optional<std::string> value;  // absent: the attribute only has to be present
};

struct CompoundSelector {
    std::string type;  // lower-cased; empty or "*" matches any element
    std::vector<AttributeTest> attributes;
};

// A selector list: an element matches when it matches any alternative.
struct Selector {
    std::vector<CompoundSelector> alternatives;
};

// Parses selector text; nothing when it uses anything outside the supported part.
std::optional<Selector> parse_selector(std::string_view text);

bool matches(const Selector& selector, const GumboElement& element);

// The first element, in start-tag order, that matches any alternative of `selector`.
const GumboElement* select_first(const HtmlDocument& document, const Selector& selector);

}  // namespace zarvo::link_metadata
