#pragma once
// A page parsed as a browser with scripting enabled parses it, with its elements listed in the
// order the parser created them.
#include <gumbo.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link_metadata/end_tag_remainders.hpp"
#include "link_metadata/excess_attributes.hpp"
#include "link_metadata/gumbo_stand_ins.hpp"
#include "link_metadata/noscript_renames.hpp"
#include "link_metadata/parse_arena.hpp"

namespace zarvo::link_metadata {

class HtmlDocument {
public:
    // Parses `text` as HTML (any text is some document), unless the parse is still running at
    // `deadline`: then the document has no elements and parsed() is false.
    HtmlDocument(std::string text, std::chrono::steady_clock::time_point deadline);

    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    bool parsed() const { return parsed_; }

    // Whether the text went on past the head: the body (or a frameset) was opened by a tag of
    // the text or holds something. A text that ends inside the head has only the body the
    // parser adds at its end, empty.
    bool reached_body() const { return reached_body_; }

    // Every element, in the order of its start tag in the page.
    const std::vector<const GumboElement*>& elements() const { return elements_; }

    // The concatenated text of every text node below `element`, in document order, as the
    // tree holds it (see page_text).
    std::string descendant_text(const GumboElement& element) const;

    // A text read from the tree (an attribute value, a text node) as the page wrote it.
    std::string page_text(std::string_view from_tree) const { return stand_ins_.restore(from_tree); }

    // How many times the page was parsed: once, unless the parse proves a reading of its
    // markup wrong.
    int parses() const { return arena_.parses(); }

private:
    // Parses text_ with its noscript elements read as raw text, its rounds stopping once the
    // document has been parsed `last_parse` times; false when the budget ran out.
    bool read_page(int last_parse);
    // Renames the noscript elements that the parse shows, round after round.
    bool rename_as_parsed(int last_parse);
    // Parses text_ into elements_; false, with parsed_ false, when the budget ran out.
    bool parse();
    void discard_parse();
    // Whether the parse read attributes that were written over as text, or as another tag's,
    // or read a shortened end tag as text.
    bool shows_misread(const ExcessAttributes& excess, const EndTagRemainders& remainders) const;
    // Whether a text node is the raw text of a noscript renamed in text_, outside any title.
    bool in_renamed_raw_text(const GumboNode& node) const;
    // Where `from_tree`, a pointer into the parsed text, points; npos when it points elsewhere.
    std::size_t offset_of(const char* from_tree) const;
    void undo_renames();
    const NoscriptRename* rename_at(std::size_t start) const;
    // The rename behind the element holding `node`, when that element is a renamed noscript.
    const NoscriptRename* renamed_parent(const GumboNode& node) const;

    GumboStandIns stand_ins_;
    std::string text_;
    ParseArena arena_;
    GumboOutput* output_ = nullptr;
    std::vector<const GumboElement*> elements_;
    bool parsed_ = true;
    bool reached_body_ = false;
    // Every noscript renamed in text_, in page order.
    std::vector<NoscriptRename> renames_;
};

// The element's local name, lower-cased ("meta", "title", or an unknown tag's own name).
std::string element_name(const GumboElement& element);

}  // namespace zarvo::link_metadata
