#include "link_metadata/html_document.hpp"

#include <algorithm>
#include <cstring>

namespace zarvo::link_metadata {
namespace {

// Gumbo parses as a browser with scripting disabled, where <noscript> holds markup. With
// scripting enabled, everything up to "</noscript" is raw text. Renaming such a noscript
// start tag and its end tag to "noframes" (same length, so every offset holds) makes gumbo
// read that stretch as raw text, exactly as scripting-enabled parsing does.
constexpr std::string_view kNoscript = "noscript";
constexpr std::string_view kRawTextStandIn = "noframes";

// After this many one-at-a-time rounds, the remaining noscript elements are renamed together
// per parse, so a page full of them costs few parses.
constexpr int kExactRounds = 16;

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
        if (!iequals_at(text, at + 2, kNoscript)) continue;
        const std::size_t next = at + 2 + kNoscript.size();
        if (next < text.size() && std::strchr("\t\n\f\r />", text[next]) != nullptr) return at;
    }
    return std::string::npos;
}

void collect(const GumboNode* node, std::vector<const GumboElement*>& out) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
        node->type != GUMBO_NODE_DOCUMENT) {
        return;
    }
    const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                    : node->v.element.children;
    if (node->type != GUMBO_NODE_DOCUMENT) out.push_back(&node->v.element);
    for (unsigned i = 0; i < children.length; ++i) {
        collect(static_cast<const GumboNode*>(children.data[i]), out);
    }
}

std::vector<const GumboElement*> elements_in_start_tag_order(const GumboOutput* output) {
    std::vector<const GumboElement*> elements;
    collect(output->document, elements);
    std::stable_sort(elements.begin(), elements.end(), [](const auto* a, const auto* b) {
        return a->start_pos.offset < b->start_pos.offset;
    });
    return elements;
}

}  // namespace

HtmlDocument::HtmlDocument(std::string text) : text_(std::move(text)) {
    stand_ins_.escape(text_);
    std::size_t cursor = 0;
    for (int round = 0;; ++round) {
        output_ = gumbo_parse_with_options(&kGumboDefaultOptions, text_.data(), text_.size());
        elements_ = elements_in_start_tag_order(output_);
        bool renamed = false;
        for (const GumboElement* element : elements_) {
            if (element->tag != GUMBO_TAG_NOSCRIPT || element->tag_namespace != GUMBO_NAMESPACE_HTML ||
                element->original_tag.data == nullptr) {
                continue;
            }
            const auto start = static_cast<std::size_t>(element->original_tag.data - text_.data());
            if (start < cursor || !iequals_at(text_, start + 1, kNoscript)) continue;
            text_.replace(start + 1, kRawTextStandIn.size(), kRawTextStandIn);
            const std::size_t end = raw_text_end(text_, start + element->original_tag.length);
            if (end == std::string::npos) {
                cursor = text_.size();
            } else {
                text_.replace(end + 2, kRawTextStandIn.size(), kRawTextStandIn);
                cursor = end + 2 + kRawTextStandIn.size();
            }
            renamed = true;
            if (round < kExactRounds) break;
        }
        if (!renamed) return;
        gumbo_destroy_output(&kGumboDefaultOptions, output_);
        output_ = nullptr;
    }
}

HtmlDocument::~HtmlDocument() {
    if (output_) gumbo_destroy_output(&kGumboDefaultOptions, output_);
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
    for (unsigned i = 0; i < element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            text += child->v.text.text;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            text += descendant_text(child->v.element);
            break;
        default:
            break;
        }
    }
    return text;
}

}  // namespace zarvo::link_metadata
