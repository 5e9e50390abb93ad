#include "link_metadata/html_document.hpp"

#include <algorithm>
#include <cstdint>

#include "link_metadata/ascii_case.hpp"
#include "link_metadata/excess_attributes.hpp"
#include "link_metadata/noscript_renames.hpp"

namespace zarvo::link_metadata {
namespace {

// Rounds that rename only the first noscript the parse shows, since renaming it may change what
// follows it; the later rounds rename every one shown, then read on from the last.
constexpr int exact_rounds = 1;

const GumboVector* children_of(const GumboNode* node) {
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
    default: return nullptr;
    }
}

// Visits every node in `roots` and below in document order, without recursion: pages may
// nest elements hundreds of thousands deep.
template <typename Visit>
void walk(const GumboVector& roots, Visit visit) {
    std::vector<std::pair<const GumboVector*, unsigned>> stack;
    stack.emplace_back(&roots, 0);
    while (!stack.empty()) {
        auto& [children, next] = stack.back();
        if (next == children->length) {
            stack.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(children->data[next++]);
        visit(node);
        if (const GumboVector* grandchildren = children_of(node)) stack.emplace_back(grandchildren, 0);
    }
}

std::vector<const GumboElement*> elements_in_start_tag_order(const GumboOutput* output) {
    std::vector<const GumboElement*> elements;
    walk(output->document->v.document.children, [&](const GumboNode* node) {
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) elements.push_back(&node->v.element);
    });
    std::stable_sort(elements.begin(), elements.end(),
                     [](const auto* a, const auto* b) { return a->start_pos.offset < b->start_pos.offset; });
    return elements;
}

bool opens_body(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT) return false;
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_BODY && element.tag != GUMBO_TAG_FRAMESET) return false;
    return element.children.length > 0 || !(node->parse_flags & GUMBO_INSERTION_BY_PARSER);
}

bool went_past_head(const GumboOutput* output) {
    if (output->root->type != GUMBO_NODE_ELEMENT) return false;
    const GumboVector& children = output->root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        if (opens_body(static_cast<const GumboNode*>(children.data[i]))) return true;
    }
    return false;
}

bool is_html_noscript(const GumboElement& element) {
    return element.tag == GUMBO_TAG_NOSCRIPT && element.tag_namespace == GUMBO_NAMESPACE_HTML &&
           element.original_tag.data != nullptr;
}

bool holds_noscript(const std::vector<const GumboElement*>& elements) {
    return std::any_of(elements.begin(), elements.end(),
                       [](const auto* element) { return is_html_noscript(*element); });
}

// Whether the parse of a text renamed in one reading is the parse that renaming each noscript
// element as the parser finds it ends with: every rename became an HTML noframes element at its
// own tag, and no noscript element is left. In a frameset the two differ, as the parser drops a
// noscript start tag there but takes a noframes one.
bool confirms(const std::vector<const GumboElement*>& elements, const std::vector<NoscriptRename>& renames,
              const std::string& text) {
    std::size_t next = 0;
    for (const GumboElement* element : elements) {
        if (element->tag_namespace != GUMBO_NAMESPACE_HTML) continue;
        if (is_html_noscript(*element) || element->tag == GUMBO_TAG_FRAMESET) return false;
        if (next == renames.size() || element->tag != GUMBO_TAG_NOFRAMES ||
            element->original_tag.data != text.data() + renames[next].start) {
            continue;
        }
        if (element->original_tag.length != renames[next].tag_length) return false;
        ++next;
    }
    return next == renames.size();
}

}  // namespace

HtmlDocument::HtmlDocument(std::string text, std::chrono::steady_clock::time_point deadline)
    : HtmlDocument(std::move(text), std::make_shared<ParseBudget>(deadline)) {}

HtmlDocument::HtmlDocument(std::string text, std::shared_ptr<ParseBudget> budget, int parses_kept)
    : budget_(std::move(budget)), parses_kept_(parses_kept), text_(std::move(text)), arena_(*budget_) {
    read_mended();
}

void HtmlDocument::read_mended() {
    stand_ins_.escape(text_);
    Misreading as_text;
    for (bool first = true;; first = false) {
        // A try that could not be followed by the page as written is the last: it leaves every
        // end tag as the page wrote it, which gumbo at worst reads wrongly. It keeps a write-over
        // that an earlier parse showed to be no text: shortened end tags only ever run text on
        // over what follows them, so putting them back turns no tag into text.
        const bool last = budget_->parses_left() <= parses_kept_ + parses_as_written;
        EndTagRemainders remainders;
        if (!last) remainders.take_out(text_, as_text.end_tags);
        ExcessAttributes excess;
        if (!as_text.excess_attributes && !(last && first)) excess.write_over(text_);
        const bool mended = !excess.empty() || !remainders.empty();
        if (!read_page(parses_kept_ + (mended && !last ? parses_as_written : 0)) || !mended || last) return;
        Misreading shown = misreading(excess, remainders);
        if (!shown.excess_attributes && shown.end_tags.empty()) return;
        // The reading took text for a tag: the mends shown to be text go, the others stay, so the
        // parser still closes what a browser closes and skips the attributes that would hold it up.
        undo_renames();
        excess.restore(text_);
        remainders.put_back(text_);
        discard_parse();
        as_text.excess_attributes |= shown.excess_attributes;
        as_text.end_tags.insert(as_text.end_tags.end(), shown.end_tags.begin(), shown.end_tags.end());
        std::sort(as_text.end_tags.begin(), as_text.end_tags.end());
    }
}

bool HtmlDocument::read_page(int parses_left) {
    // Most pages need no more than the one parse: their noscript elements sit in plain markup,
    // where one reading of the text finds them all. Only a page that proves the reading wrong
    // is parsed again, renaming as the parser finds them.
    renames_ = rename_plain_noscripts(text_);
    if (!parse()) return false;
    if (renames_.empty() && !holds_noscript(elements_)) return true;
    if (!renames_.empty()) {
        if (confirms(elements_, renames_, text_)) return true;
        // With no parse to spare the renamed parse stands, wrong as it may be about a noscript.
        if (budget_->parses_left() <= parses_kept_) return true;
        // The renames are undone in place: a page needs no second copy for the rare misread one.
        undo_renames();
        discard_parse();
        if (!parse()) return false;
    }
    return rename_as_parsed(parses_left);
}

bool HtmlDocument::rename_as_parsed(int parses_left) {
    std::size_t cursor = 0;
    for (int round = 0; budget_->parses_left() > parses_left; ++round) {
        bool renamed = false;
        for (const GumboElement* element : elements_) {
            if (!is_html_noscript(*element)) continue;
            const auto start = static_cast<std::size_t>(element->original_tag.data - text_.data());
            if (start < cursor || !iequals_at(text_, start + 1, "noscript")) continue;
            // A noscript that the reading of the markup after the last round missed: the renames
            // that reading made past it were made in the wrong place, inside its raw text perhaps.
            const auto missed = std::upper_bound(renames_.begin(), renames_.end(), start,
                                                 [](std::size_t s, const NoscriptRename& r) { return s < r.start; });
            for (auto later = renames_.end(); later != missed;) undo_rename(text_, *--later);
            renames_.erase(missed, renames_.end());
            renames_.push_back({start, element->original_tag.length});
            const std::size_t end = rename_noscript(text_, renames_.back());
            cursor = end == std::string::npos ? text_.size() : end + std::string_view("</noframes").size();
            renamed = true;
            if (round < exact_rounds) break;
        }
        if (!renamed) return true;
        if (round >= exact_rounds) {
            // Each noscript read as markup may hide the next one, so that every parse would find
            // just one more; past the last one found, the page is taken to be plain markup again.
            auto following = rename_plain_noscripts(text_, cursor);
            renames_.insert(renames_.end(), following.begin(), following.end());
        }
        discard_parse();
        if (!parse()) return false;
    }
    // A page built to outlast every round keeps what the last parse gives.
    return true;
}

bool HtmlDocument::parse() {
    output_ = arena_.parse(text_);
    if (!output_) {
        elements_.clear();
        parsed_ = false;
        return false;
    }
    elements_ = elements_in_start_tag_order(output_);
    reached_body_ = went_past_head(output_);
    return true;
}

std::size_t HtmlDocument::offset_of(const char* from_tree) const {
    const auto at = reinterpret_cast<std::uintptr_t>(from_tree);
    const auto begin = reinterpret_cast<std::uintptr_t>(text_.data());
    return from_tree && at >= begin && at <= begin + text_.size() ? at - begin : std::string::npos;
}

const NoscriptRename* HtmlDocument::renamed_parent(const GumboNode& node) const {
    const GumboNode* parent = node.parent;
    if (!parent || parent->type != GUMBO_NODE_ELEMENT || parent->v.element.tag != GUMBO_TAG_NOFRAMES) return nullptr;
    return rename_at(offset_of(parent->v.element.original_tag.data));
}

bool HtmlDocument::in_renamed_raw_text(const GumboNode& node) const {
    if (!renamed_parent(node)) return false;
    for (const GumboNode* above = node.parent->parent; above; above = above->parent) {
        if (above->type == GUMBO_NODE_ELEMENT && above->v.element.tag == GUMBO_TAG_TITLE) return false;
    }
    return true;
}

HtmlDocument::Misreading HtmlDocument::misreading(const ExcessAttributes& excess,
                                                  const EndTagRemainders& remainders) const {
    Misreading shown;
    const auto note_cuts = [&](GumboStringPiece span, std::string_view from_tree) {
        const std::size_t begin = remainders.empty() ? std::string::npos : offset_of(span.data);
        if (begin == std::string::npos) return;
        const auto tags = remainders.within(begin, begin + span.length, from_tree);
        shown.end_tags.insert(shown.end_tags.end(), tags.begin(), tags.end());
    };
    walk(output_->document->v.document.children, [&](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            // Attributes written over inside a noscript are read as a tag's by a parse that finds
            // the noscript before it is renamed; once renamed they are raw text that the card
            // reads only through a title around it.
            shown.excess_attributes |= excess.marked(node->v.text.text) && !in_renamed_raw_text(*node);
            note_cuts(node->v.text.original_text, node->v.text.text);
            return;
        }
        const GumboElement& element = node->v.element;
        // The attributes of a repeated html or body tag join those of the first one.
        const bool joins = element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                           (element.tag == GUMBO_TAG_HTML || element.tag == GUMBO_TAG_BODY);
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            shown.excess_attributes |=
                excess.marked(attribute->value) ||
                (excess.marked(attribute->name) && !joins &&
                 (element.original_tag.data == nullptr ||
                  !excess.written_over(static_cast<std::size_t>(element.original_tag.data - text_.data()))));
            note_cuts(attribute->original_value, attribute->value);
        }
    });
    return shown;
}

void HtmlDocument::discard_parse() {
    // The arena frees the tree in one pass; gumbo's own teardown is slow on deep trees.
    elements_.clear();
    output_ = nullptr;
    arena_.release();
}

void HtmlDocument::undo_renames() {
    for (auto rename = renames_.rbegin(); rename != renames_.rend(); ++rename) undo_rename(text_, *rename);
    renames_.clear();
}

const NoscriptRename* HtmlDocument::rename_at(std::size_t start) const {
    // Every round renames past the ones before it, so the renames stand in page order.
    const auto rename = std::lower_bound(renames_.begin(), renames_.end(), start,
                                         [](const NoscriptRename& r, std::size_t at) { return r.start < at; });
    return rename != renames_.end() && rename->start == start ? &*rename : nullptr;
}

std::string element_name(const GumboElement& element) {
    std::string name;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(element.tag);
    } else {
        GumboStringPiece piece = element.original_tag;
        gumbo_tag_from_original_text(&piece);
        name.assign(piece.data ? piece.data : "", piece.length);
    }
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return name;
}

std::string HtmlDocument::descendant_text(const GumboElement& element) const {
    std::string text;
    walk(element.children, [&](const GumboNode* child) {
        if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE && child->type != GUMBO_NODE_CDATA) {
            return;
        }
        // A noscript inside an svg title lends the title its raw text, read as the page wrote it.
        const NoscriptRename* rename = renamed_parent(*child);
        text += rename && rename->swapped ? unswap_end_tags(child->v.text.text) : std::string(child->v.text.text);
    });
    return text;
}

}  // namespace zarvo::link_metadata
