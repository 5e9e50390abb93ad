#include "link_metadata/noscript_renames.hpp"

#include <string_view>

#include "link_metadata/markup_reading.hpp"

namespace zarvo::link_metadata {
namespace {

constexpr std::string_view noscript_tag = "noscript";
constexpr std::string_view raw_text_stand_in = "noframes";

}  // namespace

std::size_t rename_noscript(std::string& text, NoscriptRename& tag) {
    rewrite_name(text, tag.start + 1, raw_text_stand_in);
    tag.end = end_tag_of(text, tag.start + tag.tag_length, noscript_tag);
    // A "</noframes" inside the raw text would now end it early; the names swap, so the raw text
    // keeps its length and still ends where the page's noscript ends.
    for (std::size_t early = end_tag_of(text, tag.start + tag.tag_length, raw_text_stand_in, tag.end);
         early != std::string::npos; early = end_tag_of(text, early + 2, raw_text_stand_in, tag.end)) {
        rewrite_name(text, early + 2, noscript_tag);
        tag.swapped = true;
    }
    if (tag.end != std::string::npos) rewrite_name(text, tag.end + 2, raw_text_stand_in);
    return tag.end;
}

void undo_rename(std::string& text, const NoscriptRename& tag) {
    // Every rewrite kept the case of each letter, so writing the page's names back restores it.
    if (tag.end != std::string::npos) rewrite_name(text, tag.end + 2, noscript_tag);
    if (tag.swapped) {
        for (std::size_t at = end_tag_of(text, tag.start + tag.tag_length, noscript_tag, tag.end);
             at != std::string::npos; at = end_tag_of(text, at + 2, noscript_tag, tag.end)) {
            rewrite_name(text, at + 2, raw_text_stand_in);
        }
    }
    rewrite_name(text, tag.start + 1, noscript_tag);
}

std::string unswap_end_tags(std::string raw_text) {
    for (std::size_t at = end_tag_of(raw_text, 0, noscript_tag); at != std::string::npos;
         at = end_tag_of(raw_text, at + 2, noscript_tag)) {
        rewrite_name(raw_text, at + 2, raw_text_stand_in);
    }
    return raw_text;
}

std::vector<NoscriptRename> rename_plain_noscripts(std::string& text, std::size_t from) {
    std::vector<NoscriptRename> renames;
    read_plain_markup(text, from, {.on_noscript = [&](std::size_t start, const Tag& tag) {
                          renames.push_back({start, tag.end - start});
                          return rename_noscript(text, renames.back());
                      }});
    return renames;
}

}  // namespace zarvo::link_metadata
