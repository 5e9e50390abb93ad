// Our parser against Node's built-in URL over a corpus of inputs; the answers were recorded
// by oracle/make_fixture.mjs into fixtures/node_url.json.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "url/url.hpp"

namespace {

// Reads the recorded cases afresh on each call. ZARVO_SOURCE_DIR, when set, takes precedence over
// the compiled-in ZARVO_TEST_SOURCE_DIR. An unreadable fixture leaves the text empty, so the JSON
// parse throws and the calling test fails.
boost::json::array load_cases() {
    const char* source = std::getenv("ZARVO_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ZARVO_TEST_SOURCE_DIR) + "/tests/url/fixtures/node_url.json");
    std::stringstream text;
    text << in.rdbuf();
    return boost::json::parse(text.str()).at("cases").as_array();
}

// The serialised result for one case, or nullopt when parsing fails, matching a null href in the
// fixture. A null base means the input is parsed on its own.
std::optional<std::string> our_href(const boost::json::object& c) {
    const std::string input(c.at("input").as_string());
    if (c.at("base").is_null()) {
        const auto url = zarvo::url::parse(input);
        return url ? std::optional(zarvo::url::serialize(*url)) : std::nullopt;
    }
    const auto base = zarvo::url::parse(std::string(c.at("base").as_string()));
    // A base that does not parse fails the case, even if the input is absolute.
    if (!base) return std::nullopt;
    const auto url = zarvo::url::parse(input, &*base);
    return url ? std::optional(zarvo::url::serialize(*url)) : std::nullopt;
}

TEST(UrlParser, AgreesWithNodeOverTheCorpus) {
    const auto cases = load_cases();
    // Keeps an empty or cut-down corpus from passing because the loop had little to compare.
    ASSERT_GT(cases.size(), 100u);
    for (const auto& value : cases) {
        const auto& c = value.as_object();
        const auto expected =
            c.at("href").is_null() ? std::nullopt : std::optional(std::string(c.at("href").as_string()));
        // Two empty optionals compare equal, so both parsers must also agree on which inputs to
        // reject.
        EXPECT_EQ(our_href(c), expected) << "input " << boost::json::serialize(c.at("input")) << " base "
                                         << boost::json::serialize(c.at("base"));
    }
}

TEST(UrlParser, SerialisationReadsBackUnchanged) {
    for (const auto& value : load_cases()) {
        const auto& href = value.as_object().at("href");
        if (href.is_null()) continue;
        const std::string text(href.as_string());
        const auto url = zarvo::url::parse(text);
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(zarvo::url::serialize(*url), text);
    }
}

TEST(UrlParser, ExposesComponentsAndDropsTheFragmentOnRequest) {
    // The capitals test lowercasing of scheme and host, and %20 must stay encoded. Port 8443 is
    // not the https default, so it is kept when serialised.
    const auto url = zarvo::url::parse("HTTPS://u%20x:p@Example.COM:8443/a/b?q=1#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "u%20x");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(zarvo::url::host_and_port(*url), "example.com:8443");
    EXPECT_EQ(zarvo::url::serialize(*url, true), "https://u%20x:p@example.com:8443/a/b?q=1");
}

}  // namespace

#include "url/code_points.hpp"

namespace {

TEST(Utf8, IllFormedSequencesBecomeOneReplacementEach) {
    struct Case {
        std::string in, out;
    };
    // A cut-off but valid prefix collapses into one replacement, as with E2 82. In ED A0 80, A0
    // cannot follow ED, so each byte gets its own.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\uFFFD"},
        {"\xE2\x82", "\uFFFD"},  // truncated three-byte sequence: one replacement
        {"\xF0\x9F\x98\x80!", "\U0001F600!"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is three bad bytes
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
        {"\uFFFD", "\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zarvo::url::detail::encode_utf8(zarvo::url::detail::decode_utf8(c.in)), c.out) << c.in;
    }
}

}  // namespace
