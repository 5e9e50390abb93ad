#pragma once
// Gumbo parses as a browser with scripting disabled, where <noscript> holds markup. With
// scripting enabled, everything up to "</noscript" is raw text. Renaming such a noscript start
// tag and its end tag to "noframes" (same length, so every offset holds) makes gumbo read that
// stretch as raw text, exactly as scripting-enabled parsing does.
#include <cstddef>
#include <string>
#include <vector>

namespace zarvo::link_metadata {

// A noscript start tag renamed in a page: where its "<" is and how long the tag is.
struct NoscriptRename {
    std::size_t start;
    std::size_t tag_length;
    // Its raw text held "</noframes" end tags, which would have ended it early; they are now
    // written "</noscript" (see unswap_end_tags).
    bool swapped = false;
    // Where the end tag that ends its raw text starts; npos when nothing ends it.
    std::size_t end = std::string::npos;
};

// Renames the start tag at `tag.start` and the "</noscript" that ends its raw text. Returns
// where that end tag starts; npos when nothing ends the raw text.
std::size_t rename_noscript(std::string& text, NoscriptRename& tag);

// Writes back the names that renaming `tag` rewrote, leaving the text as the page wrote it.
void undo_rename(std::string& text, const NoscriptRename& tag);

// The raw text of a noscript renamed with swapped end tags, with those end tags back as the
// page wrote them: inside it, every "</noscript" is one of them, since the first real one
// ended it.
std::string unswap_end_tags(std::string raw_text);

// Renames, in one reading of `text` from `from` on, every noscript start tag that plain markup around it
// makes an HTML element, with its end tag; noscript tags inside comments, raw text, attribute
// values, svg, math or a select are left alone. A reading without the parser's tree cannot be
// sure of every page, so the caller confirms the renames against the parse. Returns them in
// page order.
std::vector<NoscriptRename> rename_plain_noscripts(std::string& text, std::size_t from = 0);

}  // namespace zarvo::link_metadata
