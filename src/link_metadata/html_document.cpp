#include "link_metadata/html_document.hpp"

#include <algorithm>
#include <cstring>

namespace zarvo::link_metadata {
namespace {

// Gumbo parses as a browser with scripting disabled, where <noscript> holds markup. With
// scripting enabled, everything up to "</noscript" is raw text. Renaming such a noscript
// start tag and its end tag to "noframes" (same length, so every offset holds) makes gumbo
// read that stretch as raw text, exactly as scripting-enabled parsing does.
constexpr std::string_view noscript_tag = "noscript";
constexpr std::string_view raw_text_stand_in = "noframes";

// After this many one-at-a-time rounds, the remaining noscript elements are renamed together
// per parse, so a page full of them costs few parses.
constexpr int exact_rounds = 16;

bool iequals_at(const std::string& text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != word[i]) return false;
    }
    return true;
}

// Where the raw text that starts at `from` ends: the next "</noscript" followed by a
// character that may end a tag name, or the end of the text.
std::size_t raw_text_end(const std::string& text, std::size_t from) {
    for (std::size_t at = text.find("</", from); at != std::string::npos; at = text.find("</", at + 1)) {
        if (!iequals_at(text, at + 2, noscript_tag)) continue;
        const std::size_t next = at + 2 + noscript_tag.size();
        if (next < text.size() && std::strchr("\t\n\f\r />", text[next]) != nullptr) return at;
    }
    return std::string::npos;
}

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

}  // namespace

HtmlDocument::HtmlDocument(std::string text, std::chrono::steady_clock::time_point deadline)
    : text_(std::move(text)), arena_(deadline) {
    stand_ins_.escape(text_);
    std::size_t cursor = 0;
    for (int round = 0;; ++round) {
        GumboOutput* output = arena_.parse(text_);
        if (!output) {
            elements_.clear();
            parsed_ = false;
            return;
        }
        elements_ = elements_in_start_tag_order(output);
        reached_body_ = went_past_head(output);
        bool renamed = false;
        for (const GumboElement* element : elements_) {
            if (element->tag != GUMBO_TAG_NOSCRIPT || element->tag_namespace != GUMBO_NAMESPACE_HTML ||
                element->original_tag.data == nullptr) {
                continue;
            }
            const auto start = static_cast<std::size_t>(element->original_tag.data - text_.data());
            if (start < cursor || !iequals_at(text_, start + 1, noscript_tag)) continue;
            text_.replace(start + 1, raw_text_stand_in.size(), raw_text_stand_in);
            const std::size_t end = raw_text_end(text_, start + element->original_tag.length);
            if (end == std::string::npos) {
                cursor = text_.size();
            } else {
                text_.replace(end + 2, raw_text_stand_in.size(), raw_text_stand_in);
                cursor = end + 2 + raw_text_stand_in.size();
            }
            renamed = true;
            if (round < exact_rounds) break;
        }
        if (!renamed) return;
        // The arena frees the tree in one pass; gumbo's own teardown is slow on deep trees.
        elements_.clear();
        arena_.release();
    }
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

std::string descendant_text(const GumboElement& element) {
    std::string text;
    walk(element.children, [&](const GumboNode* child) {
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            text += child->v.text.text;
        }
    });
    return text;
}

}  // namespace zarvo::link_metadata
