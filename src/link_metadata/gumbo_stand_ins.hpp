#pragma once
// Gumbo turns control characters and noncharacters of its input into U+FFFD, where the HTML
// standard (and so a browser) keeps them. Before parsing they are swapped for private-use
// stand-ins that gumbo keeps, and swapped back in every text read from the tree.
#include <string>
#include <string_view>

namespace zarvo::link_metadata {

class GumboStandIns {
public:
    // Rewrites `text` when it holds characters gumbo would replace.
    void escape(std::string& text);

    // `text` read from the parsed tree, with the original characters back.
    std::string restore(std::string_view text) const;

private:
    bool active_ = false;
};

}  // namespace zarvo::link_metadata
