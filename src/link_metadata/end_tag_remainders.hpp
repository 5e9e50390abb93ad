#pragma once
// Gumbo closes an svg or math element only at an end tag whose whole text between "</" and ">"
// is the element's name, so at "</svg >" or "</svg x=1>" the element stays open and the rest
// of the page is read as foreign content: a textarea there holds markup, a title there is an
// svg one. A browser drops whatever follows an end tag's name, wherever the end tag stands.
// Before the parse that remainder is taken out of every end tag that plain markup reads as one,
// the text closing up behind it: whether the parser will be inside svg or math there is for its
// tree to say, and without the remainder every end tag means the same to it either way. A parse
// that reads one of those end tags as text after all (a misread page) shows it, and that end
// tag's own bytes go back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::link_metadata {

class EndTagRemainders {
public:
    // Takes the remainders out of `text`, which grows shorter by their length, except those of
    // the end tags that start at `as_text` (ascending offsets in `text`): a parse showed them to
    // be text.
    void take_out(std::string& text, const std::vector<std::size_t>& as_text = {});

    bool empty() const { return cuts_.empty(); }

    // The shortened end tags (where they start in the text as the page wrote it) in a stretch of
    // the text as taken out that the parse read as one text, comment or attribute value
    // `from_tree`.
    std::vector<std::size_t> within(std::size_t begin, std::size_t end, std::string_view from_tree) const;

    // Puts every remainder back where the page wrote it.
    void put_back(std::string& text) const;

private:
    struct Cut {
        // Where the remainder stood in the text as taken out: just before the tag's ">".
        std::size_t at;
        std::string remainder;
        // Where the end tag's "<" stands in the text as the page wrote it.
        std::size_t tag_start;
    };

    std::vector<Cut> cuts_;
};

}  // namespace zarvo::link_metadata
