#include "link_metadata/html_document.hpp"

#include <algorithm>

#include "link_metadata/ascii_case.hpp"
#include "link_metadata/noscript_renames.hpp"

namespace zarvo::link_metadata {
namespace {

// After this many one-at-a-time rounds, the remaining noscript elements are renamed together
// per parse, so a page full of them costs few parses.
constexpr int exact_rounds = 16;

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
    // Most pages need no more than the one parse: their noscript elements sit in plain markup,
    // where one reading of the text finds them all. Only a page that proves the reading wrong
    // is parsed again, renaming as the parser finds them.
    std::string unrenamed = text_;
    const std::vector<NoscriptRename> renames = rename_plain_noscripts(text_);
    if (!parse()) return;
    if (renames.empty() && !holds_noscript(elements_)) return;
    if (!renames.empty()) {
        if (confirms(elements_, renames, text_)) {
            for (const NoscriptRename& rename : renames) note_swaps(rename);
            return;
        }
        text_ = std::move(unrenamed);
        discard_parse();
        if (!parse()) return;
    }
    std::size_t cursor = 0;
    for (int round = 0;; ++round) {
        bool renamed = false;
        for (const GumboElement* element : elements_) {
            if (!is_html_noscript(*element)) continue;
            const auto start = static_cast<std::size_t>(element->original_tag.data - text_.data());
            if (start < cursor || !iequals_at(text_, start + 1, "noscript")) continue;
            NoscriptRename rename{start, element->original_tag.length};
            const std::size_t end = rename_noscript(text_, rename);
            note_swaps(rename);
            cursor = end == std::string::npos ? text_.size() : end + std::string_view("</noframes").size();
            renamed = true;
            if (round < exact_rounds) break;
        }
        if (!renamed) return;
        discard_parse();
        if (!parse()) return;
    }
}

bool HtmlDocument::parse() {
    GumboOutput* output = arena_.parse(text_);
    if (!output) {
        elements_.clear();
        parsed_ = false;
        return false;
    }
    elements_ = elements_in_start_tag_order(output);
    reached_body_ = went_past_head(output);
    return true;
}

void HtmlDocument::note_swaps(const NoscriptRename& rename) {
    if (rename.swapped) swapped_.push_back(rename.start);
}

void HtmlDocument::discard_parse() {
    // The arena frees the tree in one pass; gumbo's own teardown is slow on deep trees.
    elements_.clear();
    arena_.release();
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
        if (!swapped_.empty() && parent && parent->type == GUMBO_NODE_ELEMENT &&
            parent->v.element.tag == GUMBO_TAG_NOFRAMES && parent->v.element.original_tag.data != nullptr &&
            std::find(swapped_.begin(), swapped_.end(),
                      static_cast<std::size_t>(parent->v.element.original_tag.data - text_.data())) != swapped_.end()) {
            text += unswap_end_tags(child->v.text.text);
        } else {
            text += child->v.text.text;
        }
    });
    return text;
}

}  // namespace zarvo::link_metadata
