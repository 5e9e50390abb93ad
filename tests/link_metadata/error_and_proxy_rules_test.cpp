// The error texts' status part and the proxy choice, case by case.
#include <gtest/gtest.h>

#include <map>

#include "link_metadata/fetch_error.hpp"
#include "link_metadata/proxy_config.hpp"

namespace zarvo::link_metadata {
namespace {

TEST(StatusDisplay, UsesTheServersPhraseOnlyWhenItDiffers) {
    struct Case {
        int code;
        std::string sent, shown;
    };
    const Case cases[] = {
        {404, "Not Found", "404 Not Found"},        {404, "", "404 Not Found"},
        {404, "not found", "404 not found"},        {503, "Busy\tnow\r\n", "503 Busy\\tnow\\r\\n"},
        {500, std::string("a\0b", 3), "500 a\\0b"}, {418, "\x7f\x80\xff", "418 \\x7f\\x80\\xff"},
        {599, "", "599 <unknown status code>"},     {299, "Fine", "299 Fine"},
        {413, "", "413 Content Too Large"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_display(c.code, c.sent), c.shown) << c.code << " " << c.sent;
}

TEST(FetchError, TextsJoinKindStatusAndUrl) {
    EXPECT_STREQ(FetchError(FetchErrorKind::builder).what(), "builder error");
    EXPECT_STREQ(FetchError(FetchErrorKind::request, "http://a/").what(), "error sending request for url (http://a/)");
    EXPECT_STREQ(FetchError(FetchErrorKind::server_status, "http://a/", "502 Bad Gateway").what(),
                 "HTTP status server error (502 Bad Gateway) for url (http://a/)");
    EXPECT_STREQ(FetchError(FetchErrorKind::body).what(), "error decoding response body");
}

TEST(NoProxy, ListsHostsDomainsAndAddressRanges) {
    struct Case {
        std::string list, host;
        bool listed;
    };
    const Case cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {".example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "badexample.com", false},
        {"Example.COM", "example.com", true},
        {" foo , example.com ", "example.com", true},
        {"", "example.com", false},
        {",,", "example.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.0/8", "10.20.30.40", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.0.0.0/33", "10.0.0.1", false},
        {"::1", "[::1]", true},
        {"[::1]", "[::1]", true},
        {"fd00::/8", "[fd12::1]", true},
        {"fd00::/8", "[fe80::1]", false},
        {"127.0.0.0/8", "[::1]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(no_proxy_lists(c.list, c.host), c.listed) << c.list << " / " << c.host;
}

TEST(ProxyFor, EmptyVariablesCountAsUnset) {
    const std::map<std::string, std::string> environment = {
        {"HTTP_PROXY", ""}, {"http_proxy", "http://lower:1"}, {"HTTPS_PROXY", ""}, {"ALL_PROXY", "socks5h://all:2"}};
    const EnvironmentLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        return it == environment.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(proxy_for(*url::parse("http://example.com/"), lookup), "http://lower:1");
    EXPECT_EQ(proxy_for(*url::parse("https://example.com/"), lookup), "socks5h://all:2");
}

}  // namespace
}  // namespace zarvo::link_metadata
