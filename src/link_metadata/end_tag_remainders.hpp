#pragma once
// Gumbo closes an svg or math element only at an end tag whose whole text between "</" and ">"
// is the element's name, so at "</svg >" or "</svg x=1>" the element stays open and the rest
// of the page is read as foreign content: a textarea there holds markup, a title there is an
// svg one. A browser drops whatever follows an end tag's name. Before the parse that remainder
// is taken out of every end tag read inside svg or math, the text closing up behind it; a parse
// that reads one of those end tags as text after all (a misread page) shows it, and the page's
// own bytes go back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::link_metadata {

class EndTagRemainders {
public:
    // Takes the remainders out of `text`, which grows shorter by their length.
    void take_out(std::string& text);

    bool empty() const { return cuts_.empty(); }

    // Whether a stretch of the text as taken out, read by the parse as one text, comment or
    // attribute value `from_tree`, held one of the shortened end tags.
    bool within(std::size_t begin, std::size_t end, std::string_view from_tree) const;

    // Puts every remainder back where the page wrote it.
    void put_back(std::string& text) const;

private:
    struct Cut {
        // Where the remainder stood in the text as taken out: just before the tag's ">".
        std::size_t at;
        std::string remainder;
    };

    std::vector<Cut> cuts_;
};

}  // namespace zarvo::link_metadata
