#include "link_metadata/end_tag_remainders.hpp"

#include <algorithm>

#include "link_metadata/markup_reading.hpp"

namespace zarvo::link_metadata {

void EndTagRemainders::take_out(std::string& text, const std::vector<std::size_t>& as_text) {
    struct Span {
        std::size_t tag_start, start, end;
    };
    std::vector<Span> spans;
    read_plain_markup(
        text, 0,
        {.on_tag =
             [&](std::size_t tag_start, const Tag& tag) {
                 if (!tag.is_end_tag || std::binary_search(as_text.begin(), as_text.end(), tag_start)) return;
                 const auto name_end = static_cast<std::size_t>(tag.name.data() - text.data()) + tag.name.size();
                 if (name_end + 1 < tag.end) spans.push_back({tag_start, name_end, tag.end - 1});
             },
         // Its content is raw text to a browser, which ends only at "</noscript".
         .on_noscript = [&](std::size_t, const Tag& tag) { return end_tag_of(text, tag.end, "noscript"); },
         // An end tag in a CDATA section is text, which the parse shows; one that the section
         // would hide from the reading may close an svg.
         .into_cdata = true});
    if (spans.empty()) return;
    // One pass closes every gap, so a page of many such tags costs no more than one copy's moves.
    std::size_t kept_end = spans.front().start;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::size_t next = i + 1 < spans.size() ? spans[i + 1].start : text.size();
        cuts_.push_back({kept_end, text.substr(spans[i].start, spans[i].end - spans[i].start), spans[i].tag_start});
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(spans[i].end),
                  text.begin() + static_cast<std::ptrdiff_t>(next),
                  text.begin() + static_cast<std::ptrdiff_t>(kept_end));
        kept_end += next - spans[i].end;
    }
    text.resize(kept_end);
}

std::vector<std::size_t> EndTagRemainders::within(std::size_t begin, std::size_t end,
                                                  std::string_view from_tree) const {
    std::vector<std::size_t> tag_starts;
    // Text that merely runs past an end tag the parser ignored holds no "</" of its own.
    if (from_tree.find("</") == std::string_view::npos) return tag_starts;
    for (auto cut =
             std::upper_bound(cuts_.begin(), cuts_.end(), begin, [](std::size_t at, const Cut&c) { return at < c.at; });
         cut != cuts_.end() && cut->at < end; ++cut) {
        tag_starts.push_back(cut->tag_start);
    }
    return tag_starts;
}

void EndTagRemainders::put_back(std::string& text) const {
    std::size_t taken = 0;
    for (const Cut& cut : cuts_) taken += cut.remainder.size();
    std::size_t kept_end = text.size();
    // The string keeps its capacity when it shrinks, so growing back moves bytes in place.
    text.resize(kept_end + taken);
    std::size_t written_end = text.size();
    for (auto cut = cuts_.rbegin(); cut != cuts_.rend(); ++cut) {
        const std::size_t kept = kept_end - cut->at;
        std::copy_backward(text.begin() + static_cast<std::ptrdiff_t>(cut->at),
                           text.begin() + static_cast<std::ptrdiff_t>(kept_end),
                           text.begin() + static_cast<std::ptrdiff_t>(written_end));
        written_end -= kept + cut->remainder.size();
        std::copy(cut->remainder.begin(), cut->remainder.end(),
                  text.begin() + static_cast<std::ptrdiff_t>(written_end));
        kept_end = cut->at;
    }
}

}  // namespace zarvo::link_metadata
