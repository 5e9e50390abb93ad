#include "link_metadata/excess_attributes.hpp"

#include <algorithm>
#include <array>

#include "link_metadata/ascii_case.hpp"
#include "link_metadata/markup_reading.hpp"

namespace zarvo::link_metadata {
namespace {

// Pages hardly ever give one tag more names than this; the check costs the square of it.
constexpr std::size_t kept_names = 32;

// Names whose first attribute is kept wherever it stands: those the card reads, and those the
// tree construction looks at (a hidden input, a font leaving svg, an annotation holding HTML,
// the parts of an isindex), with the foreign forms that become them.
constexpr std::array<std::string_view, 14> read_names = {"property",   "name",     "content",    "rel",   "href",
                                                         "xlink:href", "type",     "xlink:type", "color", "face",
                                                         "size",       "encoding", "prompt",     "action"};

// Candidates U+E000..U+E03F, private-use characters that pages hardly hold.
constexpr std::string_view candidate_lead = "\xEE\x80";
constexpr int candidates = 64;

std::string pick_marker(const std::string& text) {
    std::array<bool, candidates> present{};
    for (std::size_t at = text.find(candidate_lead); at != std::string::npos; at = text.find(candidate_lead, at + 1)) {
        const auto last = at + 2 < text.size() ? static_cast<unsigned char>(text[at + 2]) : 0;
        if (last >= 0x80 && last < 0x80 + candidates) present[last - 0x80] = true;
    }
    const auto free = std::find(present.begin(), present.end(), false);
    if (free == present.end()) return {};
    return std::string(candidate_lead) + static_cast<char>(0x80 + (free - present.begin()));
}

std::string lower_name(std::string_view name) {
    std::string lowered(name);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
}

bool is_read(std::string_view name) {
    return std::find(read_names.begin(), read_names.end(), name) != read_names.end();
}

}  // namespace

void ExcessAttributes::write_over(std::string& text) {
    bool no_marker = false;
    std::vector<std::string> kept;
    const auto write_stretch = [&](std::size_t start, std::size_t end) {
        stretches_.push_back({start, text.substr(start, end - start)});
        // Markers, then at least one space, so a name written right after the stretch stays apart.
        const std::size_t markers = (end - start - 1) / marker_.size();
        std::size_t at = start;
        for (std::size_t i = 0; i < markers; ++i, at += marker_.size()) text.replace(at, marker_.size(), marker_);
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    };
    const auto on_tag = [&](std::size_t tag_start, const Tag& tag) {
        if (tag.attributes.size() <= kept_names || no_marker) return;
        if (marker_.empty()) marker_ = pick_marker(text);
        if (marker_.empty()) {
            no_marker = true;
            return;
        }
        kept.clear();
        std::size_t stretch_start = std::string::npos;
        std::size_t stretch_end = 0;
        for (const AttributeSpan& attribute : tag.attributes) {
            std::string name =
                lower_name(std::string_view(text).substr(attribute.start, attribute.name_end - attribute.start));
            // A repeated name is dropped by the parser in any case.
            const bool repeated = std::find(kept.begin(), kept.end(), name) != kept.end();
            if (!repeated && (kept.size() < kept_names || is_read(name))) {
                kept.push_back(std::move(name));
                if (stretch_start != std::string::npos) write_stretch(stretch_start, stretch_end);
                stretch_start = std::string::npos;
                continue;
            }
            if (stretch_start == std::string::npos) stretch_start = attribute.start;
            stretch_end = attribute.end;
        }
        if (stretch_start != std::string::npos) write_stretch(stretch_start, stretch_end);
        tag_starts_.push_back(tag_start);
    };
    // With scripting enabled a noscript's content is raw text up to "</noscript", but a parse
    // that finds the noscript before it is renamed reads that content as markup: its tags are
    // written over too. Nested noscripts end where the outer one does.
    const MarkupReading inside{
        .on_tag = on_tag, .on_noscript = [](std::size_t, const Tag& tag) { return tag.end; }, .with_attributes = true};
    read_plain_markup(text, 0,
                      {.on_tag = on_tag,
                       .on_noscript =
                           [&](std::size_t, const Tag& tag) {
                               const std::size_t end = end_tag_of(text, tag.end, "noscript");
                               read_plain_markup(text, tag.end, inside, end);
                               return end;
                           },
                       .with_attributes = true});
}

bool ExcessAttributes::marked(std::string_view from_tree) const {
    return !marker_.empty() && from_tree.find(marker_) != std::string_view::npos;
}

bool ExcessAttributes::written_over(std::size_t tag_start) const {
    return std::binary_search(tag_starts_.begin(), tag_starts_.end(), tag_start);
}

void ExcessAttributes::restore(std::string& text) const {
    for (const Stretch& stretch : stretches_) text.replace(stretch.start, stretch.original.size(), stretch.original);
}

}  // namespace zarvo::link_metadata
