// Extraction against parse5 with scripting enabled: the oracle's answers for every page of
// pages/ were recorded by oracle/make_fixture.mjs into fixtures/extraction.json.
#include <gtest/gtest.h>

#include "link_metadata/extract.hpp"
#include "link_metadata/page_document.hpp"
#include "link_metadata/selector.hpp"
#include "link_metadata/unicode_trim.hpp"
#include "test_paths.hpp"

namespace zarvo::link_metadata {
namespace {

std::optional<std::string> optional_text(const boost::json::value& v) {
    if (v.is_null()) return std::nullopt;
    return std::string(v.as_string());
}

TEST(ExtractLinkMetadata, AgreesWithParse5OverThePageFixtures) {
    const auto cases =
        boost::json::parse(testing::read_file(testing::source_path("fixtures/extraction.json"))).as_array();
    ASSERT_GT(cases.size(), 30u);
    for (const auto& value : cases) {
        const auto& c = value.as_object();
        const std::string page(c.at("page").as_string());
        const auto base = url::parse(std::string(c.at("base").as_string()));
        ASSERT_TRUE(base) << page;
        const auto fields = extract_link_metadata(testing::read_file(testing::source_path("pages/" + page)), *base);
        const auto& expected = c.at("expected").as_object();
        EXPECT_EQ(fields.title, optional_text(expected.at("title"))) << page;
        EXPECT_EQ(fields.description, optional_text(expected.at("description"))) << page;
        EXPECT_EQ(fields.image, optional_text(expected.at("image"))) << page;
        EXPECT_EQ(fields.icon, optional_text(expected.at("icon"))) << page;
    }
}

TEST(ExtractLinkMetadata, ManyNoscriptElementsAreAllRawText) {
    // Forty noscript elements, each hiding an icon link, all before the page's own icon link.
    // A noscript that breaks out of an svg first is one the reading of the markup misses, so
    // there the parser finds them: one per parse at first, then the rest together.
    for (const std::string_view opening : {"", "<svg><p><noscript></noscript></svg>"}) {
        std::string page(opening);
        for (int i = 0; i < 40; ++i)
            page += "<noscript><link rel=icon href=/n" + std::to_string(i) + ".ico></noscript>";
        page += "<link rel=icon href=/real.ico>";
        const auto fields = extract_link_metadata(page, *url::parse("http://127.0.0.1/x"));
        EXPECT_EQ(fields.icon, "http://127.0.0.1/real.ico") << opening;
    }
}

TEST(ExtractLinkMetadata, ALargePageWithManyNoscriptElementsKeepsItsBodyMetadata) {
    // Tracking pixels in noscript elements spread over a page of a megabyte, among markup that
    // pages commonly hold, and the page's description in its body after them all.
    struct Case {
        std::string name;
        std::string before_each_noscript;
    };
    const Case cases[] = {
        {"noscripts alone", ""},
        {"after svg icons", "<svg viewBox='0 0 8 8'><path d='M0 0h8'/><title>icon</title></svg>"},
        {"after scripts writing noscript markup", "<script>if (a<b) document.write('<noscript></noscript>')</script>"},
        {"after attributes and comments holding markup",
         "<a title='<noscript>' data-end=\"</noscript>\" href=/x>x</a><!-- <noscript> -->"},
        {"after a select", "<select><option>1<option>2</select>"},
    };
    for (const auto& c : cases) {
        std::string page = "<html><head><title>Shop</title></head><body>";
        for (int i = 0; page.size() < 1'200'000; ++i) {
            const std::string item =
                "<div class=item><a href=/p" + std::to_string(i) + ">Product " + std::to_string(i) + "</a></div>";
            for (int j = 0; j < 100; ++j) page += item;
            if (i % 8 == 0 && i < 8 * 30) {
                page += c.before_each_noscript + "<noscript><img src='https://t.example/p" + std::to_string(i) +
                        "'></noscript>";
            }
        }
        page += "<meta name=description content='The body description'><link rel=icon href=/shop.ico></body></html>";
        const auto fields = extract_link_metadata(page, *url::parse("https://shop.example/a/b"));
        EXPECT_EQ(fields.title, "Shop") << c.name;
        EXPECT_EQ(fields.description, "The body description") << c.name;
        EXPECT_EQ(fields.icon, "https://shop.example/shop.ico") << c.name;
    }
}

TEST(Selector, ParsesTheSupportedFormsAndRefusesTheRest) {
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {R"(meta[property="og:title"], meta[name="og:title"])", true},
        {"title", true},
        {"link[rel='icon']", true},
        {"link[rel=icon][href]", true},
        {"*[content]", true},
        {"", false},
        {"meta[", false},
        {R"(meta[name="unterminated])", false},
        {"meta > link", false},
        {"meta,", false},
        {"meta[name~=x]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_selector(c.text).has_value(), c.parses) << c.text;
}

}  // namespace
}  // namespace zarvo::link_metadata

namespace zarvo::link_metadata {
namespace {

TEST(TrimUnicodeWhitespace, RemovesWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  a  b \t", "a  b"},    {"\u0085\u00A0\u1680x\u2000\u200A\u2028\u2029\u202F\u205F\u3000", "x"},
        {"\n x\n y \r", "x\n y"}, {"\uFEFFx\uFEFF", "\uFEFFx\uFEFF"},  // a byte-order mark is not white space
        {"\u200Bx", "\u200Bx"},                                        // nor is a zero-width space
        {" \u3000 ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zarvo::link_metadata

#include <thread>

namespace zarvo::link_metadata {
namespace {

TEST(ExtractLinkMetadata, DeepPagesAreReadWithoutRecursion) {
    // Walks over a deep tree on a thread with a modest stack, as the runtime's workers have.
    std::string page = "<title>Deep</title><meta property=og:image content=/deep.png>";
    for (int i = 0; i < 500; ++i) page += "<div><span>";
    page += "<link rel=icon href=/bottom.ico>";
    ExtractedFields fields;
    std::thread worker([&] { fields = extract_link_metadata(page, *url::parse("http://127.0.0.1/")); });
    worker.join();
    EXPECT_EQ(fields.title, "Deep");
    EXPECT_EQ(fields.image, "http://127.0.0.1/deep.png");
    EXPECT_EQ(fields.icon, "http://127.0.0.1/bottom.ico");
}

std::string unclosed_divs(int count) {
    std::string divs;
    for (int i = 0; i < count; ++i) divs += "<div>";
    return divs;
}

TEST(ExtractLinkMetadata, APageTooDeepToParseWholeStillGivesItsHead) {
    // Fifty thousand unclosed elements would keep the parser busy for minutes; the head is read
    // on its own first.
    const std::string deep = unclosed_divs(50000);
    struct Case {
        std::string name;
        std::string page;
        std::optional<std::string> title, description, image, icon;
    };
    const Case cases[] = {
        {"a body begun without a tag",
         "<title>Too deep</title><meta property=og:image content=/deep.png><link rel=icon href=/deep.ico>" + deep,
         "Too deep", std::nullopt, "http://127.0.0.1:8080/deep.png", "http://127.0.0.1:8080/deep.ico"},
        {"a head and a body written out",
         "<html><head><meta property=og:title content='Head title'><meta name=description content=' D '></head>"
         "<body class=page>" +
             deep,
         "Head title", "D", std::nullopt, "http://127.0.0.1:8080/favicon.ico"},
        {"a long script before the head's metadata",
         "<head><script>" + std::string(60000, 'x') + "</script><meta property=og:title content=Late></head><p>" + deep,
         "Late", std::nullopt, std::nullopt, "http://127.0.0.1:8080/favicon.ico"},
        // Far longer than the prefixes that the head's parses could double up to.
        {"a long style before the head's metadata",
         "<style>" + std::string(300000, 'x') + "</style><meta property=og:title content=Styled><div>" + deep, "Styled",
         std::nullopt, std::nullopt, "http://127.0.0.1:8080/favicon.ico"},
        {"a body tag inside a comment of the head",
         "<head><!-- <body> --><meta name=og:title content=After><title>Plain</title></head>" + deep, "After",
         std::nullopt, std::nullopt, "http://127.0.0.1:8080/favicon.ico"},
    };
    for (const auto& c : cases) {
        const auto fields = extract_link_metadata(c.page, *url::parse("http://127.0.0.1:8080/a?b"));
        EXPECT_EQ(fields.title, c.title) << c.name;
        EXPECT_EQ(fields.description, c.description) << c.name;
        EXPECT_EQ(fields.image, c.image) << c.name;
        EXPECT_EQ(fields.icon, c.icon) << c.name;
    }
}

TEST(ExtractLinkMetadata, OneReadingOfAPageParsesItEightTimesAtMost) {
    // No body tag, and a head long enough that the search for its end parses several prefixes
    // of the page. Each is a misread page: every noscript leaves an svg in a template first, so
    // no reading of the markup finds it, and each parse shows one more.
    std::string page = "<head><title>T</title><meta name=description content=D>";
    while (page.size() < 40'000) page += "<template><svg><p><noscript><!--</noscript></svg></template>";
    page += "</head><p>Body";
    const auto document = parse_page(page);
    EXPECT_LE(document->parses(), 8);
    EXPECT_EQ(meta_content(*document, "og:title"), std::nullopt);
    const auto fields = extract_link_metadata(page, *url::parse("http://127.0.0.1/"));
    EXPECT_EQ(fields.title, "T");
    EXPECT_EQ(fields.description, "D");
}

TEST(ExtractLinkMetadata, AHeadThatDoesNotParseInTimeIsAnError) {
    // A template's content nests inside the head, so this head never ends.
    const std::string page = "<head><meta property=og:title content=Lost><template>" + unclosed_divs(50000);
    EXPECT_THROW(extract_link_metadata(page, *url::parse("http://127.0.0.1/")), PageTooLarge);
}

}  // namespace
}  // namespace zarvo::link_metadata
