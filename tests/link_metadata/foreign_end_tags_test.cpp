// End tags inside svg and math that carry more than their name: a browser drops the rest, so
// they close their element like a bare end tag, and what follows is HTML again.
#include <gtest/gtest.h>

#include <chrono>

#include "link_metadata/extract.hpp"
#include "link_metadata/html_document.hpp"

namespace zarvo::link_metadata {
namespace {

std::optional<std::string> title_of(const std::string& page) {
    return extract_link_metadata(page, *url::parse("https://site.example/")).title;
}

TEST(ForeignEndTags, AnEndTagWithMoreThanItsNameClosesItsElement) {
    // Left open, the svg or math would make the textarea an element of its own and the title
    // inside it the page's first.
    struct Case {
        std::string name;
        std::string foreign;
    };
    const Case cases[] = {
        {"attributes", "<svg><path/></svg x=\"1\" y=2>"},
        {"a space", "<svg></svg >"},
        {"a slash", "<svg></svg/>"},
        {"a line break", "<svg></svg\r\n>"},
        {"a quoted greater-than sign", "<svg></SVG\tclass='a>b'>"},
        {"math", "<math><mi>x</mi></math dir=rtl>"},
        {"an inner element closed that way first", "<svg><g><path/></g class=x></svg >"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_of("<p>" + c.foreign + "<textarea><title>Wrong</title></textarea><title>Right</title>"),
                  "Right")
            << c.name;
    }
}

TEST(ForeignEndTags, TextThatOnlyLooksLikeSuchAnEndTagKeepsItsBytes) {
    // The paragraph leaves the svg, so the title is the page's and its content text; a reading
    // that still thinks itself inside the svg sees an end tag there.
    struct Case {
        std::string name;
        std::string page;
        std::string title;
    };
    const Case cases[] = {
        {"a title's text", "<svg><p><title>a</x y=\"1\">b</title>", "a</x y=\"1\">b"},
        {"beside one that closes its svg", "<svg></svg x><svg><p><title>a</g >b</title>", "a</g >b"},
    };
    for (const auto& c : cases) {
        const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
        const HtmlDocument document(c.page, far);
        EXPECT_EQ(title_of(c.page), c.title) << c.name;
        // One parse as shortened, one as written.
        EXPECT_EQ(document.parses(), 2) << c.name;
    }
}

TEST(ForeignEndTags, AnEndTagClosesItsSvgWhereverAReadingOfTheMarkupThinksItStands) {
    // Whether the parser is inside svg at an end tag is for its tree to say, not for a reading
    // of the markup without one.
    struct Case {
        std::string name;
        std::string before;
    };
    const Case cases[] = {
        // The tree ignores the first svg end tag inside the div, so the second one closes the svg.
        {"after an svg end tag that the tree ignores",
         "<p><svg><foreignObject><div></svg></div></foreignObject></svg class=\"icon\">"},
        // A select drops the title start tag, so its content is markup.
        {"after a title that a select drops", "<select><title></select><svg><path/></svg class=\"icon\">"},
        {"after a math end tag that the tree ignores", "<math><mtext><div></math></div></mtext></math dir=rtl>"},
        // Out of the svg, the CDATA opening is a comment that ends at the first ">".
        {"after a CDATA opening that the paragraph makes a comment",
         "<svg><p><![CDATA[ x ></p><svg><path/></svg class=a> ]]>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_of(c.before + "<textarea><title>Wrong</title></textarea><title>Right</title>"), "Right")
            << c.name;
    }
}

TEST(ForeignEndTags, AnEndTagThatIsTextLeavesTheOthersShortened) {
    // After the paragraph the textarea's content is text, though a reading that still thinks
    // itself inside the svg sees an end tag there; the next svg is closed all the same.
    const std::string page =
        "<svg><p><textarea>a</x y></textarea><svg><path/></svg class=icon>"
        "<textarea><meta name=description content=Wrong></textarea><meta name=description content=Right>";
    const HtmlDocument document(page, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(extract_link_metadata(page, *url::parse("https://site.example/")).description, "Right");
    // One parse with both end tags shortened, one with the textarea's text as written.
    EXPECT_EQ(document.parses(), 2);
}

TEST(ForeignEndTags, TextRunningPastAnIgnoredEndTagIsNoMisreading) {
    // The svg title's text runs on past the end tag that closes nothing; the page is parsed once.
    const std::string page = "<svg><title>a</g x>b</title></svg x><textarea><title>c</title></textarea>";
    const HtmlDocument document(page, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(document.parses(), 1);
    EXPECT_EQ(title_of(page), "ab");
}

}  // namespace
}  // namespace zarvo::link_metadata
