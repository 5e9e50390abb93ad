#include "link_metadata/page_document.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "link_metadata/ascii_case.hpp"
#include "link_metadata/markup_reading.hpp"

namespace zarvo::link_metadata {
namespace {

using Clock = std::chrono::steady_clock;

// Heads of real pages run from a few kilobytes to a few hundred; doubling from here finds the
// end of one in a few cheap parses.
constexpr std::size_t first_prefix = 4096;

// The parses of a reading that the search for the head leaves to the whole page: enough to read
// it mended, and as written should its parse show a misreading.
constexpr int parses_for_whole_page = 4;

// Start tags that a head holds, and the document's own; any other opens the body.
constexpr std::array<std::string_view, 13> head_tags = {"html",     "head",     "title",   "meta",     "link",
                                                        "script",   "style",    "base",    "basefont", "bgsound",
                                                        "noscript", "noframes", "template"};

// Where plain markup ends the head: just past the first start tag that only a body takes (a body
// tag, or any other that a head does not hold), if the text has one. The reading passes over
// scripts, styles and comments, so a "<body" inside one of them does not count; where it is
// wrong, the parse of the prefix has not reached the body and the prefix grows on from there.
std::size_t past_head(std::string& text) {
    std::size_t end = std::string::npos;
    read_plain_markup(
        text, 0,
        {.on_tag =
             [&](std::size_t, const Tag& tag) {
                 if (end != std::string::npos || tag.is_end_tag) return;
                 const bool in_head = std::any_of(head_tags.begin(), head_tags.end(),
                                                  [&](std::string_view t) { return iequals(tag.name, t); });
                 if (!in_head) end = tag.end;
             },
         // Raw text in a head read with scripting enabled.
         .on_noscript =
             [&](std::size_t, const Tag& tag) {
                 return end != std::string::npos ? std::string::npos : end_tag_of(text, tag.end, "noscript");
             }});
    return end;
}

// The first `size` bytes of `text`, shortened to end between two UTF-8 characters.
std::string prefix_of(const std::string& text, std::size_t size) {
    while (size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

}  // namespace

PageTooLarge::PageTooLarge() : std::runtime_error("the page's head does not parse within the time budget") {}

std::unique_ptr<HtmlDocument> parse_page(std::string text, std::chrono::milliseconds budget) {
    const auto reading = std::make_shared<ParseBudget>(Clock::now() + budget);
    const std::size_t head_end = past_head(text);
    // A page no longer than the first prefix parses whole in no time, and needs no head of its own.
    std::size_t size = text.size() <= first_prefix     ? text.size()
                       : head_end != std::string::npos ? std::min(text.size(), head_end)
                                                       : first_prefix;
    std::unique_ptr<HtmlDocument> head;
    // A prefix is parsed only while it can be read mended and then, should its parse show a
    // misreading, as written; a head not found by then is not looked for further, and the whole
    // page is read without one to fall back on.
    while (size < text.size() && reading->parses_left() > parses_for_whole_page + parses_as_written) {
        head = std::make_unique<HtmlDocument>(prefix_of(text, size), reading, parses_for_whole_page);
        if (!head->parsed()) throw PageTooLarge();
        if (head->reached_body()) break;
        head.reset();
        size = std::min(text.size(), size * 2);
    }
    auto whole = std::make_unique<HtmlDocument>(std::move(text), reading);
    if (whole->parsed()) return whole;
    if (!head) throw PageTooLarge();
    return head;
}

}  // namespace zarvo::link_metadata
