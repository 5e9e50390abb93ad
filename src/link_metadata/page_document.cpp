#include "link_metadata/page_document.hpp"

#include <cstring>

namespace zarvo::link_metadata {
namespace {

using Clock = std::chrono::steady_clock;

// Heads of real pages run from a few kilobytes to a few hundred; doubling from here finds the
// end of one in a few cheap parses.
constexpr std::size_t first_prefix = 4096;

// Where the first body start tag of the text ends, if it has one: most pages write it, and a
// prefix that ends there holds the head and nothing of the body. A "<body" inside a script or
// a comment of the head ends too early; its parse then has not reached the body and the
// prefix grows on from there.
std::size_t after_body_tag(const std::string& text) {
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (at + 6 > text.size()) break;
        bool named = true;
        for (std::size_t i = 0; i < 4; ++i) named &= (text[at + 1 + i] | 0x20) == "body"[i];
        if (!named || !std::strchr("\t\n\f\r />", text[at + 5])) continue;
        const std::size_t end = text.find('>', at + 5);
        return end == std::string::npos ? text.size() : end + 1;
    }
    return std::string::npos;
}

// The first `size` bytes of `text`, shortened to end between two UTF-8 characters.
std::string prefix_of(const std::string& text, std::size_t size) {
    while (size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

}  // namespace

PageTooLarge::PageTooLarge() : std::runtime_error("the page's head does not parse within the time budget") {}

std::unique_ptr<HtmlDocument> parse_page(std::string text, std::chrono::milliseconds budget) {
    const auto deadline = Clock::now() + budget;
    const std::size_t body_tag_end = after_body_tag(text);
    std::size_t size = std::min(text.size(), body_tag_end != std::string::npos ? body_tag_end : first_prefix);
    std::unique_ptr<HtmlDocument> head;
    for (;;) {
        if (size == text.size()) break;
        head = std::make_unique<HtmlDocument>(prefix_of(text, size), deadline);
        if (!head->parsed()) throw PageTooLarge();
        if (head->reached_body()) break;
        head.reset();
        size = std::min(text.size(), size * 2);
    }
    auto whole = std::make_unique<HtmlDocument>(std::move(text), deadline);
    if (whole->parsed()) return whole;
    if (!head) throw PageTooLarge();
    return head;
}

}  // namespace zarvo::link_metadata
