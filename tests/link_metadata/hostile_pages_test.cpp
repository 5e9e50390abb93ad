// Pages built to make the parse slow: whatever they hold, the card gets what a browser finds in
// them, within the parse budget, and not only what the page's head gives.
#include <gtest/gtest.h>

#include <chrono>

#include "link_metadata/extract.hpp"
#include "link_metadata/html_document.hpp"

namespace zarvo::link_metadata {
namespace {

struct Expected {
    std::optional<std::string> title, description, icon;
};

void expect_fields(const std::string& page, const Expected& expected, const std::string& name) {
    const auto fields = extract_link_metadata(page, *url::parse("https://site.example/a/b"));
    EXPECT_EQ(fields.title, expected.title) << name;
    EXPECT_EQ(fields.description, expected.description) << name;
    EXPECT_EQ(fields.icon, expected.icon) << name;
}

// " a0=0 a1=1 ..." : that many attributes, every name different.
std::string attributes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=" + std::to_string(i);
    return text;
}

// The body's metadata follows the hostile markup: a parse that runs out of time keeps only the
// head, where the title alone is.
std::string page_around(const std::string& hostile) {
    return "<html><head><title>T</title></head><body>" + hostile +
           "<meta name=description content=D><link rel=icon href=/body.ico></body></html>";
}

TEST(HostilePages, OneTagWithTensOfThousandsOfAttributesKeepsTheBodyMetadata) {
    // A parser that compares each new attribute name with every earlier one needs seconds for
    // one such tag.
    const std::string many = attributes(30000);
    struct Case {
        std::string name;
        std::string hostile;
        std::optional<std::string> description;
    };
    const Case cases[] = {
        {"a start tag", "<div" + many + ">x</div>", "D"},
        {"an end tag", "<p>x</p" + many + ">", "D"},
        {"a start tag the tree ignores", "<head" + many + ">", "D"},
        {"a self-closing tag with quoted values", "<img" + many + " src='/a.png' alt=\"a > b\"/>", "D"},
        {"the description's own content after them all", "<meta name=description" + many + " content=' Far '>", "Far"},
        {"a repeated content after them all", "<meta name=description content=First" + many + " content=Second>",
         "First"},
        {"its name after them all", "<meta content=Last" + many + " NAME=description>", "Last"},
    };
    for (const auto& c : cases) {
        expect_fields(page_around(c.hostile), {"T", c.description, "https://site.example/body.ico"}, c.name);
    }
}

TEST(HostilePages, OneTagWithTensOfThousandsOfAttributesInsideANoscriptKeepsTheBodyMetadata) {
    // Raw text to a browser, but a parse that finds the noscript before it is renamed reads its
    // content as markup: here the first noscript leaves an svg, which the reading of the markup
    // misses, so the page is parsed as written before the noscripts are renamed.
    const std::string many = attributes(30000);
    struct Case {
        std::string name;
        std::string hostile;
    };
    const Case cases[] = {
        {"a start tag", "<noscript><div" + many + ">x</div></noscript>"},
        {"in a nested noscript", "<noscript><p><noscript><img" + many + "></noscript>"},
        {"an end tag", "<noscript></p" + many + "></noscript>"},
    };
    for (const auto& c : cases) {
        const std::string hostile = "<svg><p><noscript></noscript></svg>" + c.hostile;
        expect_fields(page_around(hostile), {"T", "D", "https://site.example/body.ico"}, c.name);
    }
}

TEST(HostilePages, AttributesThatSteerTheTreeStillCountAfterManyOthers) {
    // A frameset replaces a body that holds nothing but hidden inputs and metadata, and the
    // body's elements go with it; any other input keeps the body.
    const std::string many = attributes(200);
    struct Case {
        std::string type;
        std::optional<std::string> description;
    };
    for (const Case& c : {Case{"hidden", std::nullopt}, Case{"text", "Body"}}) {
        const std::string page = "<title>T</title><input" + many + " type=" + c.type +
                                 "><meta name=description content=Body><frameset></frameset>";
        expect_fields(page, {"T", c.description, "https://site.example/favicon.ico"}, c.type);
    }
}

TEST(HostilePages, TextThatOnlyLooksLikeATagKeepsItsAttributes) {
    // The paragraph leaves the svg, so the title is the page's title and its text raw; a reading
    // of the markup that still thinks itself inside the svg sees a tag there.
    const std::string many = attributes(100);
    const std::string page = "<svg><p><title><x" + many + "></title><meta name=description content=D>";
    expect_fields(page, {"<x" + many + ">", "D", "https://site.example/favicon.ico"}, "title text");
}

TEST(HostilePages, AnEndTagThatIsTextKeepsTheWriteOverOfAnotherTag) {
    // After the paragraph the title's or textarea's content is text, though a reading that still
    // thinks itself inside the svg sees an end tag there. Putting that end tag back as the page
    // wrote it must not hand the parser the tag of tens of thousands of attributes again.
    const std::string many = attributes(30000);
    struct Case {
        std::string name;
        std::string text_end_tag;
    };
    const Case cases[] = {
        {"in a title", "<svg><p><title>a</x y></title>"},
        {"in a textarea", "<svg><p><textarea>a</x\ty=\"1\"></textarea>"},
    };
    for (const auto& c : cases) {
        const std::string hostile = c.text_end_tag + "<div" + many + ">x</div>";
        expect_fields(page_around(hostile), {"T", "D", "https://site.example/body.ico"}, c.name);
    }
}

TEST(HostilePages, AnEndTagThatIsTextOnAPageOutOfParsesKeepsTheWriteOver) {
    // The noscripts after the metadata use up the parses before the end tag in the title shows
    // itself text; the page is then read with its end tags as written, but not with the tag of
    // tens of thousands of attributes.
    std::string missed;
    for (int i = 0; i < 3000; ++i) missed += "<svg><p><noscript><!--</noscript></svg>";
    const std::string page = "<html><head><title>T</title></head><body><svg><p><title>a</x y></title><div" +
                             attributes(30000) +
                             ">x</div><meta name=description content=D><link rel=icon href=/body.ico>" + missed;
    const HtmlDocument document(page, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(document.parses(), 8);
    expect_fields(page, {"T", "D", "https://site.example/body.ico"}, "out of parses");
}

TEST(HostilePages, NoscriptsThatEachHideTheNextOnAMisreadPage) {
    // Read as markup, each noscript hides the rest of the page, up to the next noscript, in what
    // it opens; read as raw text, it ends at once. The noscript that leaves an svg first is one
    // that a reading of the markup alone misses, so the parser has to find them.
    struct Case {
        std::string name;
        std::string hider;
    };
    const Case cases[] = {
        {"a comment", "<!--"},
        {"a textarea", "<textarea>"},
        {"a script", "<script>"},
        {"an attribute value", "<a title='"},
    };
    for (const auto& c : cases) {
        std::string hostile = "<svg><p><noscript></noscript></svg>";
        for (int i = 0; i < 2000; ++i) hostile += "<noscript>" + c.hider + "</noscript>";
        expect_fields(page_around(hostile), {"T", "D", "https://site.example/body.ico"}, c.name);
    }
}

TEST(HostilePages, NoscriptsThatTheReadingMissesEveryTimeKeepWhatComesBeforeThem) {
    // Every noscript leaves an svg first, so no reading of the markup finds any of them and each
    // parse shows one more; the parses stop at a few dozen, and the card keeps the body's
    // metadata before them.
    std::string hostile = "<meta name=description content=Before>";
    for (int i = 0; i < 3000; ++i) hostile += "<svg><p><noscript><!--</noscript></svg>";
    const auto fields = extract_link_metadata(page_around(hostile), *url::parse("https://site.example/a/b"));
    EXPECT_EQ(fields.title, "T");
    EXPECT_EQ(fields.description, "Before");
}

TEST(HostilePages, ALargeMisreadPageIsParsedAFewTimesAtMost) {
    // Each parse of these pages shows one more noscript that the reading of the markup missed,
    // or shows that it took text for a tag; the parses stop at a handful, and what comes before
    // the noscripts counts.
    std::string missed;
    for (int i = 0; i < 3000; ++i) missed += "<svg><p><noscript><!--</noscript></svg>";
    std::string hiding = "<svg><p><noscript></noscript></svg>";
    for (int i = 0; i < 3000; ++i) hiding += "<noscript><!--</noscript>";
    struct Case {
        std::string name;
        std::string hostile;
    };
    const Case cases[] = {
        {"noscripts that the reading misses every time", missed},
        {"noscripts that each hide the next", hiding},
        {"and a tag that is a title's text", "<svg><p><title><x" + attributes(100) + "></title>" + missed},
        {"and an end tag that is a title's text", "<svg><p><title>a</x y></title>" + missed},
    };
    std::string products;
    while (products.size() < 500'000) products += "<div class=item><a href=/p>Product</a></div>";
    for (const auto& c : cases) {
        const std::string page =
            "<html><head><title>T</title></head><body><meta property=og:description content=Before>" + products +
            c.hostile + "</body></html>";
        const HtmlDocument document(page, std::chrono::steady_clock::now() + std::chrono::hours(1));
        EXPECT_LE(document.parses(), 8) << c.name;
        EXPECT_EQ(meta_content(document, "og:description"), "Before") << c.name;
    }
}

}  // namespace
}  // namespace zarvo::link_metadata
