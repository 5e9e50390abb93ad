#pragma once
// Gumbo checks each new attribute of a tag against every earlier one, so one tag with tens of
// thousands of attributes keeps it busy for seconds. Past the first few dozen distinct names,
// a tag's attributes are written over before the parse, except the first of each name that the
// link card or the tree construction reads: nothing the card shows changes, and the check stays
// short. The attributes written over become one nameless-looking attribute of marker characters
// per stretch, so that a parse which reads them as text after all (a misread page) shows it.
#include <cstddef>
#include <string>
#include <vector>

namespace zarvo::link_metadata {

class ExcessAttributes {
public:
    // Writes over the excess attributes of every tag that plain markup makes a tag, those inside
    // a noscript included, keeping the text's length. Does nothing when the page holds every
    // marker candidate.
    void write_over(std::string& text);

    bool empty() const { return stretches_.empty(); }

    // Whether a text read from the parsed tree holds a marker.
    bool marked(std::string_view from_tree) const;

    // Whether `tag_start` is the "<" of a tag whose attributes were written over.
    bool written_over(std::size_t tag_start) const;

    // Puts the page's own attributes back.
    void restore(std::string& text) const;

private:
    struct Stretch {
        std::size_t start;
        std::string original;
    };

    std::string marker_;
    std::vector<Stretch> stretches_;
    std::vector<std::size_t> tag_starts_;
};

}  // namespace zarvo::link_metadata
