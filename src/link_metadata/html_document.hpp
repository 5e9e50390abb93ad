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
#include "link_metadata/parse_budget.hpp"

namespace zarvo::link_metadata {

class HtmlDocument {
public:
    // Parses `text` as HTML (any text is some document), unless the parse is still running at
    // `deadline`: then the document has no elements and parsed() is false.
    HtmlDocument(std::string text, std::chrono::steady_clock::time_point deadline);

    // The same within `budget`, which the other documents of one reading of a page share, its
    // last `parses_kept` parses left for them.
    HtmlDocument(std::string text, std::shared_ptr<ParseBudget> budget, int parses_kept = 0);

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

    // How many times the page was parsed, in every document of its reading: once, unless the
    // parse proves a reading of its markup wrong.
    int parses() const { return budget_->parses(); }

private:
    // What a parse shows the mends before it to have taken for a tag.
    struct Misreading {
        bool excess_attributes = false;
        std::vector<std::size_t> end_tags;  // where they start in the text as the page wrote it
    };

    // Mends text_, parses it and, while the parse shows a mend misread, parses it again with
    // fewer mends.
    void read_mended();
    // Parses text_ with its noscript elements read as raw text, its rounds stopping once only
    // `parses_left` parses of the budget are left; false when the time ran out.
    bool read_page(int parses_left);
    // Renames the noscript elements that the parse shows, round after round.
    bool rename_as_parsed(int parses_left);
    // Parses text_ into elements_; false, with parsed_ false, when the budget ran out.
    bool parse();
    void discard_parse();
    // Attributes that were written over read as text, or as another tag's; shortened end tags
    // read as text.
    Misreading misreading(const ExcessAttributes& excess, const EndTagRemainders& remainders) const;
    // Whether a text node is the raw text of a noscript renamed in text_, outside any title.
    bool in_renamed_raw_text(const GumboNode& node) const;
    // Where `from_tree`, a pointer into the parsed text, points; npos when it points elsewhere.
    std::size_t offset_of(const char* from_tree) const;
    void undo_renames();
    const NoscriptRename* rename_at(std::size_t start) const;
    // The rename behind the element holding `node`, when that element is a renamed noscript.
    const NoscriptRename* renamed_parent(const GumboNode& node) const;

    std::shared_ptr<ParseBudget> budget_;
    const int parses_kept_;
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
