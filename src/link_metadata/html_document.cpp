#include "link_metadata/html_document.hpp"

#include <algorithm>

#include "link_metadata/ascii_case.hpp"
#include "link_metadata/excess_attributes.hpp"
#include "link_metadata/noscript_renames.hpp"

namespace zarvo::link_metadata {
namespace {

// After this many one-at-a-time rounds, the remaining noscript elements are renamed together
// per parse, so a page full of them costs few parses.
constexpr int exact_rounds = 16;
// Rounds that rename every noscript found together; a page that needs more is built to.
constexpr int together_rounds = 8;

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
    : text_(std::move(text)), arena_(deadline) {
    stand_ins_.escape(text_);
    ExcessAttributes excess;
    excess.write_over(text_);
    if (!read_page() || excess.empty() || !shows_written_over(excess)) return;
    // The reading took text for a tag: the parser sees the page's own attributes, at their cost.
    undo_renames();
    excess.restore(text_);
    discard_parse();
    read_page();
}

bool HtmlDocument::read_page() {
    // Most pages need no more than the one parse: their noscript elements sit in plain markup,
    // where one reading of the text finds them all. Only a page that proves the reading wrong
    // is parsed again, renaming as the parser finds them.
    renames_ = rename_plain_noscripts(text_);
    if (!parse()) return false;
    if (renames_.empty() && !holds_noscript(elements_)) return true;
    if (!renames_.empty()) {
        if (confirms(elements_, renames_, text_)) return true;
        // The renames are undone in place: a page needs no second copy for the rare misread one.
        undo_renames();
        discard_parse();
        if (!parse()) return false;
    }
    return rename_as_parsed();
}

bool HtmlDocument::rename_as_parsed() {
    std::size_t cursor = 0;
    for (int round = 0; round < exact_rounds + together_rounds; ++round) {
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

bool HtmlDocument::shows_written_over(const ExcessAttributes& excess) const {
    bool shows = false;
    walk(output_->document->v.document.children, [&](const GumboNode* node) {
        if (shows) return;
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            shows = excess.marked(node->v.text.text);
            return;
        }
        const GumboElement& element = node->v.element;
        // The attributes of a repeated html or body tag join those of the first one.
        const bool joins = element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                           (element.tag == GUMBO_TAG_HTML || element.tag == GUMBO_TAG_BODY);
        for (unsigned i = 0; i < element.attributes.length && !shows; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            shows = excess.marked(attribute->value) ||
                    (excess.marked(attribute->name) && !joins &&
                     (element.original_tag.data == nullptr ||
                      !excess.written_over(static_cast<std::size_t>(element.original_tag.data - text_.data()))));
        }
    });
    return shows;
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

bool HtmlDocument::swapped_at(std::size_t start) const {
    // Every round renames past the ones before it, so the renames stand in page order.
    const auto rename = std::lower_bound(renames_.begin(), renames_.end(), start,
                                         [](const NoscriptRename& r, std::size_t at) { return r.start < at; });
    return rename != renames_.end() && rename->start == start && rename->swapped;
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
        const GumboNode* parent = child->parent;
        if (parent && parent->type == GUMBO_NODE_ELEMENT && parent->v.element.tag == GUMBO_TAG_NOFRAMES &&
            parent->v.element.original_tag.data != nullptr &&
            swapped_at(static_cast<std::size_t>(parent->v.element.original_tag.data - text_.data()))) {
            text += unswap_end_tags(child->v.text.text);
        } else {
            text += child->v.text.text;
        }
    });
    return text;
}

}  // namespace zarvo::link_metadata
