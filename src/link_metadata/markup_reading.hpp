#pragma once
// One reading of a page's markup without building its tree: tags read through their attributes
// as the tokenizer reads them, comments and the raw text of text elements passed over. Without
// the tree it cannot be sure of every page (a paragraph that leaves an svg, a noscript inside a
// select), so what a caller changes on its word is confirmed against the parse.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::link_metadata {

// One attribute of a tag: its name, and its whole text through the end of its value.
struct AttributeSpan {
    std::size_t start;
    std::size_t name_end;
    std::size_t end;
};

struct Tag {
    std::string_view name;
    std::size_t end = std::string::npos;  // just past its ">"; npos when the text ends inside it
    bool self_closing = false;
    bool is_end_tag = false;
    std::vector<AttributeSpan> attributes;  // only when the reading asks for them
};

struct MarkupReading {
    // Every start or end tag read as markup, where its "<" is.
    std::function<void(std::size_t start, const Tag& tag)> on_tag;
    // A noscript start tag that plain markup around it makes an HTML element; returns where the
    // reading goes on (npos: nowhere).
    std::function<std::size_t(std::size_t start, const Tag& tag)> on_noscript;
    bool with_attributes = false;
    // Reads on just past the opening of a CDATA section in svg or math instead of passing over
    // the section: where the reading is wrong to think itself inside svg or math, the tree
    // takes the opening for a comment that ends at the first ">".
    bool into_cdata = false;
};

// Reads `text` from `from` up to `to`, taking `from` to stand in HTML content outside any
// element whose content is raw text. The callbacks may rewrite the text they are shown without
// changing its length.
void read_plain_markup(std::string& text, std::size_t from, const MarkupReading& reading,
                       std::size_t to = std::string::npos);

// The first "</name" at or after `from` and before `limit` followed by a character that may end
// a tag name: where the raw text of a `name` element ends.
std::size_t end_tag_of(const std::string& text, std::size_t from, std::string_view name,
                       std::size_t limit = std::string::npos);

// Writes `name` over the tag name at `at`, each letter in the case the page wrote there.
void rewrite_name(std::string& text, std::size_t at, std::string_view name);

}  // namespace zarvo::link_metadata
