// Page fetches against real loopback servers: redirects across hosts, status and body
// failures, compressed bodies, request headers, credentials, TLS trust and proxies.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "link_metadata/fetch_link_metadata.hpp"
#include "loopback_servers.hpp"

namespace zarvo::link_metadata {
namespace {

using Environment = std::map<std::string, std::string>;

struct Outcome {
    std::optional<LinkMetadata> card;
    std::string error;
};

class LoopbackFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servers_ = std::make_unique<testing::LoopbackServers>(); }
    static void TearDownTestSuite() { servers_.reset(); }

    static Outcome fetch(const std::string& url, const Environment& environment = {}, bool trust_test_ca = true) {
        FetchSettings settings;
        settings.environment = [environment](const std::string& name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        if (trust_test_ca) settings.extra_root_pem = servers_->ca_pem;
        try {
            return {detail::fetch_link_metadata(url, settings), {}};
        } catch (const FetchError& error) {
            return {std::nullopt, error.what()};
        }
    }

    static const testing::LoopbackServers& s() { return *servers_; }

    static boost::json::object echoed_headers(const Outcome& outcome) {
        EXPECT_TRUE(outcome.card) << outcome.error;
        if (!outcome.card || !outcome.card->description) return {};
        return boost::json::parse(*outcome.card->description).as_object();
    }

    static inline std::unique_ptr<testing::LoopbackServers> servers_;
};

TEST_F(LoopbackFetch, RedirectsAcrossHostsEndOnTheLastUrlAndResolveAgainstIt) {
    const Outcome outcome = fetch(s().a("/chain/3"));
    ASSERT_TRUE(outcome.card) << outcome.error;
    EXPECT_EQ(*outcome.card, (LinkMetadata{
                                 .url = s().b("/chain/0"),
                                 .title = "End of chain",
                                 .description = "loopback",
                                 .image = s().b("/chain/img/og.png"),
                                 .icon = s().b("/icons/fav.png"),
                             }));
}

TEST_F(LoopbackFetch, TenRedirectsAreFollowedAndAnEleventhFails) {
    const Outcome ten = fetch(s().a("/hops/10"));
    ASSERT_TRUE(ten.card) << ten.error;
    EXPECT_EQ(ten.card->url, s().a("/hops/0"));
    EXPECT_EQ(ten.card->title, "After hops");

    EXPECT_EQ(fetch(s().a("/hops/11")).error, "error following redirect for url (" + s().a("/hops/1") + ")");
}

TEST_F(LoopbackFetch, ErrorStatusesFailWithTheStatusAndTheFinalUrl) {
    struct Case {
        std::string url, error;
    };
    const Case cases[] = {
        {s().a("/status/404"), "HTTP status client error (404 Not Found) for url (" + s().a("/status/404") + ")"},
        {s().a("/status/400"), "HTTP status client error (400 Bad Request) for url (" + s().a("/status/400") + ")"},
        {s().b("/status/503"),
         "HTTP status server error (503 Service Unavailable) for url (" + s().b("/status/503") + ")"},
        {s().a("/status/500"),
         "HTTP status server error (500 Internal Server Error) for url (" + s().a("/status/500") + ")"},
        {s().a("/unknown-status"),
         "HTTP status server error (599 <unknown status code>) for url (" + s().a("/unknown-status") + ")"},
        {s().a("/phrase"),
         "HTTP status client error (404 Gone \\\"Fishing\\\"\\\\ caf\\xe9) for url (" + s().a("/phrase") + ")"},
        {s().secure("/status/404"),
         "HTTP status client error (404 Not Found) for url (" + s().secure("/status/404") + ")"},
    };
    for (const auto& c : cases) EXPECT_EQ(fetch(c.url).error, c.error) << c.url;
}

TEST_F(LoopbackFetch, AnswersThatAreNotErrorsAreReadAsPages) {
    struct Case {
        std::string path;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"/no-location", "Redirect without location"},
        {"/bad-location", "Unusable location"},
        {"/no-content", std::nullopt},
        {"/high-status", "Six hundred"},
        {"/latin1", "Caf\uFFFD Cr\uFFFDme"},
        {"/gzip", "Gzip page"},
        {"/brotli", "Brotli page"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = fetch(s().a(c.path));
        ASSERT_TRUE(outcome.card) << c.path << ": " << outcome.error;
        EXPECT_EQ(outcome.card->url, s().a(c.path));
        EXPECT_EQ(outcome.card->title, c.title) << c.path;
    }
    const Outcome zipped = fetch(s().a("/brotli"));
    EXPECT_EQ(zipped.card->description, "squeezed");
    EXPECT_EQ(zipped.card->icon, s().a("/icons/fav.png"));
}

TEST_F(LoopbackFetch, AnImageGivesOnlyTheFaviconAddress) {
    const Outcome outcome = fetch(s().b("/image.png?size=1#top"));
    ASSERT_TRUE(outcome.card) << outcome.error;
    EXPECT_EQ(*outcome.card, (LinkMetadata{.url = s().b("/image.png?size=1#top"), .icon = s().b("/favicon.ico")}));
}

TEST_F(LoopbackFetch, BodiesThatCannotBeReadFailWithTheBodyError) {
    // A corrupt gzip stream, and bodies past the 10 MiB cap plain and decompressed.
    for (const std::string path : {"/corrupt-gzip", "/big", "/big-gzip"}) {
        EXPECT_EQ(fetch(s().a(path)).error, "error decoding response body") << path;
    }
}

// A compressed body is cut off at the cap as it decodes: a few kilobytes that stand for 512 MiB
// cost the fetch no more than the cap.
TEST_F(LoopbackFetch, ACompressedBodyIsCutOffAtTheCapWhileItDecodes) {
    auto peak_kib = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peak_kib();
    EXPECT_EQ(fetch(s().a("/brotli-bomb")).error, "error decoding response body");
    EXPECT_LT(peak_kib() - before, 128 * 1024) << "KiB more at the peak";
}

TEST_F(LoopbackFetch, APageTooDeepToParseGivesTheCardOfItsHeadOrTheBodyError) {
    // Fifty thousand unclosed elements outlast the parse budget: a card is still made from the
    // head, and a head that never ends fails rather than passing for a page without a title.
    const Outcome card = fetch(s().a("/deep-body"));
    ASSERT_TRUE(card.card) << card.error;
    EXPECT_EQ(*card.card, (LinkMetadata{
                              .url = s().a("/deep-body"),
                              .title = "Deep body",
                              .description = std::nullopt,
                              .image = s().a("/card.png"),
                              .icon = s().a("/favicon.ico"),
                          }));
    const Outcome refused = fetch(s().a("/deep-head"));
    EXPECT_FALSE(refused.card);
    EXPECT_EQ(refused.error, "error decoding response body for url (" + s().a("/deep-head") + ")");
}

TEST_F(LoopbackFetch, AStalledBodyFailsWithTheBodyErrorAtTheDeadline) {
    EXPECT_EQ(fetch(s().a("/stall-body")).error, "error decoding response body");
}

TEST_F(LoopbackFetch, TheDeadlineSpansTheWholeRedirectChain) {
    // Each answer takes 2 s: one redirect fits in the 5 s, while the third answer of a longer
    // chain is still on its way when the deadline passes, though no single hop is slow.
    const Outcome one = fetch(s().a("/slow-hop/1"));
    ASSERT_TRUE(one.card) << one.error;
    EXPECT_EQ(one.card->title, "After slow hops");
    EXPECT_EQ(fetch(s().a("/slow-hop/3")).error, "error sending request for url (" + s().a("/slow-hop/1") + ")");
}

TEST_F(LoopbackFetch, AnInterimAnswerIsNotTheAnswer) {
    const Outcome outcome = fetch(s().a("/early-hints"));
    ASSERT_TRUE(outcome.card) << outcome.error;
    EXPECT_EQ(outcome.card->url, s().a("/early-hints"));
    EXPECT_EQ(outcome.card->title, "After early hints");
}

TEST_F(LoopbackFetch, ABodyCutShortFailsWithTheBodyError) {
    for (const std::string path : {"/short-body", "/broken-chunks"}) {
        EXPECT_EQ(fetch(s().a(path)).error, "error decoding response body") << path;
    }
}

TEST_F(LoopbackFetch, AServerThatNeverAnswersFailsWithTheRequestError) {
    EXPECT_EQ(fetch(s().b("/stall-headers")).error, "error sending request for url (" + s().b("/stall-headers") + ")");
}

TEST_F(LoopbackFetch, ARefusedConnectionFailsWithTheRequestError) {
    // A port that was just free and is closed again refuses connections.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    EXPECT_EQ(fetch(url).error, "error sending request for url (" + url + ")");
}

TEST_F(LoopbackFetch, SendsTheBrowserHeadersAndNoCookies) {
    const auto seen = echoed_headers(fetch(s().a("/cookie")));
    EXPECT_EQ(seen.at("User-Agent").as_string(),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/124.0 Safari/537.36");
    EXPECT_EQ(seen.at("Accept").as_string(), "*/*");
    EXPECT_EQ(seen.at("Accept-Encoding").as_string(), "gzip,br");
    EXPECT_TRUE(seen.at("Cookie").is_null());
    EXPECT_TRUE(seen.at("Authorization").is_null());
}

TEST_F(LoopbackFetch, CredentialsGoToTheirOwnHopOnlyAndNeverIntoTexts) {
    const std::string authority = "us%20er:p%40ss@127.0.0.1:" + std::to_string(s().http_a);
    const Outcome direct = fetch("http://" + authority + "/echo");
    ASSERT_TRUE(direct.card) << direct.error;
    EXPECT_EQ(direct.card->url, s().a("/echo"));
    // "us er:p@ss", percent-decoded, in base64.
    EXPECT_EQ(echoed_headers(direct).at("Authorization").as_string(), "Basic dXMgZXI6cEBzcw==");

    const Outcome redirected = fetch("http://" + authority + "/auth-hop");
    EXPECT_EQ(redirected.card->url, s().b("/echo"));
    EXPECT_TRUE(echoed_headers(redirected).at("Authorization").is_null());

    EXPECT_EQ(fetch("http://" + authority + "/status/404").error,
              "HTTP status client error (404 Not Found) for url (" + s().a("/status/404") + ")");
    const Outcome name_only = fetch("http://user@127.0.0.1:" + std::to_string(s().http_a) + "/echo");
    EXPECT_EQ(echoed_headers(name_only).at("Authorization").as_string(), "Basic dXNlcjo=");
}

TEST(FetchLinkMetadata, TextsThatAreNotHttpUrlsFailBeforeAnyConnection) {
    struct Case {
        std::string url, error;
    };
    const Case cases[] = {
        {"127.0.0.1/page", "builder error"},
        {"", "builder error"},
        {"http://", "builder error"},
        {"http://exa mple.com/", "builder error"},
        {"mailto:someone@example.com", "builder error for url (mailto:someone@example.com)"},
        {"ftp://127.0.0.1/file", "builder error for url (ftp://127.0.0.1/file)"},
        {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
        {"ftp://user:secret@127.0.0.1/", "builder error for url (ftp://127.0.0.1/)"},
    };
    for (const auto& c : cases) {
        try {
            fetch_link_metadata(c.url);
            ADD_FAILURE() << c.url << " was fetched";
        } catch (const FetchError& error) {
            EXPECT_EQ(std::string(error.what()), c.error) << c.url;
            EXPECT_EQ(error.kind(), FetchErrorKind::builder);
        }
    }
}

TEST_F(LoopbackFetch, TlsOffersOnlyHttp11AndVerifiesAgainstTheTrustedRoots) {
    // The server picks h2 whenever a client offers it, so an answer at all shows the offer.
    const Outcome outcome = fetch("  " + s().secure("/echo") + "\t");
    const auto seen = echoed_headers(outcome);
    EXPECT_EQ(outcome.card->url, s().secure("/echo"));
    EXPECT_EQ(seen.at("alpn").as_string(), "http/1.1");
    EXPECT_TRUE(seen.at("tls").as_string() == "TLSv1.3" || seen.at("tls").as_string() == "TLSv1.2");
}

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const Environment& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LoopbackFetch, ACertificateForAnotherNameIsRefused) {
    const std::string url = "https://127.0.0.2:" + std::to_string(s().https_misnamed) + "/echo";
    EXPECT_EQ(fetch(url).error, "error sending request for url (" + url + ")");
    // The same server through a name its certificate holds.
    EXPECT_TRUE(fetch("https://localhost:" + std::to_string(s().https) + "/echo").card);
}

TEST_F(LoopbackFetch, ACertificateTrustedOnlyThroughTheSystemVariablesIsRefused) {
    const ScopedEnvironment environment(
        {{"SSL_CERT_FILE", s().ca_path}, {"SSL_CERT_DIR", "/nonexistent"}, {"CURL_CA_BUNDLE", s().ca_path}});
    EXPECT_EQ(fetch(s().secure("/echo"), {}, false).error,
              "error sending request for url (" + s().secure("/echo") + ")");
}

std::string read_and_clear(const std::string& path) {
    std::string text = testing::read_file(path);
    std::remove(path.c_str());
    return text;
}

TEST_F(LoopbackFetch, ProxiesComeFromTheVariablesAsRead) {
    const std::string proxy = s().proxy_url();
    const std::string dead = "http://127.0.0.1:1";
    const std::string plain = s().b("/page");
    const std::string secure = s().secure("/echo");
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(s().https) + "\n";
    struct Case {
        std::string name;
        Environment environment;
        std::string url;
        std::string title;  // of the answer
        std::string log;    // what the proxy saw
    };
    const Case cases[] = {
        {"HTTP_PROXY", {{"HTTP_PROXY", proxy}}, plain, "Proxied " + plain, "GET " + plain + "\n"},
        {"http_proxy as host:port",
         {{"http_proxy", "127.0.0.1:" + std::to_string(s().proxy)}},
         plain,
         "Proxied " + plain,
         "GET " + plain + "\n"},
        {"ALL_PROXY", {{"ALL_PROXY", proxy}}, plain, "Proxied " + plain, "GET " + plain + "\n"},
        {"all_proxy", {{"all_proxy", proxy}}, plain, "Proxied " + plain, "GET " + plain + "\n"},
        {"upper case first",
         {{"HTTP_PROXY", proxy}, {"http_proxy", dead}},
         plain,
         "Proxied " + plain,
         "GET " + plain + "\n"},
        {"specific before ALL_PROXY",
         {{"HTTP_PROXY", proxy}, {"ALL_PROXY", dead}},
         plain,
         "Proxied " + plain,
         "GET " + plain + "\n"},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy}}, secure, "/echo", tunnel},
        {"https_proxy", {{"https_proxy", proxy}}, secure, "/echo", tunnel},
        {"ALL_PROXY for https", {{"all_proxy", proxy}}, secure, "/echo", tunnel},
        {"HTTP_PROXY is not for https", {{"HTTP_PROXY", dead}}, secure, "/echo", ""},
        {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", dead}}, plain, "Loopback page", ""},
        {"NO_PROXY host", {{"HTTP_PROXY", dead}, {"NO_PROXY", "example.com, 127.0.0.2"}}, plain, "Loopback page", ""},
        {"no_proxy range", {{"ALL_PROXY", dead}, {"no_proxy", "127.0.0.0/8"}}, plain, "Loopback page", ""},
        {"NO_PROXY star", {{"HTTPS_PROXY", dead}, {"NO_PROXY", "*"}}, secure, "/echo", ""},
        {"REQUEST_METHOD", {{"HTTP_PROXY", dead}, {"REQUEST_METHOD", "GET"}}, plain, "Loopback page", ""},
    };
    for (const auto& c : cases) {
        const Outcome outcome = fetch(c.url, c.environment);
        ASSERT_TRUE(outcome.card) << c.name << ": " << outcome.error;
        EXPECT_EQ(outcome.card->title, c.title) << c.name;
        EXPECT_EQ(read_and_clear(s().proxy_log), c.log) << c.name;
    }
}

TEST_F(LoopbackFetch, LibcurlReadsNoProxyVariableByItself) {
    // Our settings say "no proxy"; the process environment names a dead one for every scheme.
    const ScopedEnvironment environment({{"http_proxy", "http://127.0.0.1:1"},
                                         {"HTTPS_PROXY", "http://127.0.0.1:1"},
                                         {"ALL_PROXY", "http://127.0.0.1:1"},
                                         {"all_proxy", "http://127.0.0.1:1"}});
    EXPECT_TRUE(fetch(s().a("/page")).card);
    EXPECT_TRUE(fetch(s().secure("/page")).card);
}

}  // namespace
}  // namespace zarvo::link_metadata
