/*
 * Follows a redirect chain to the page at its end, with one transfer object and one deadline for
 * all its requests. Each round GETs the current URL, and the wants_body callback decides from the
 * response head whether the body is read. A refused body means either an error status, which
 * throws, or a usable redirect, whose target the callback has left in `next` for the following
 * round. Credentials travel only in the authorization field; URLs in requests, errors and the
 * result are stripped of them.
 */
#include "link_metadata/page_fetch.hpp"

#include "link_metadata/curl_transfer.hpp"
#include "link_metadata/fetch_error.hpp"
#include "url/code_points.hpp"
#include "wire/base64.hpp"
#include "wire/utf8.hpp"

namespace zarvo::link_metadata {
namespace {

using Clock = std::chrono::steady_clock;

// Other 3xx answers, such as 300 or 304, are not followed even with a Location; they are read as
// pages.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_fetchable(const url::Url& url) {
    return (url.scheme == "http" || url.scheme == "https") && url.host && !url.host->empty();
}

// Works on a copy, so the caller's URL keeps the credentials that basic_authorization still needs.
url::Url without_credentials(url::Url url) {
    url.username.clear();
    url.password.clear();
    return url;
}

// The URL as error texts and the answer show it: user name and password never appear.
std::string display(const url::Url& url) { return url::serialize(without_credentials(url)); }

// Credentials in a URL become a Basic authorization for the request to that URL alone.
std::optional<std::string> basic_authorization(const url::Url& url) {
    if (!url.has_credentials()) return std::nullopt;
    // Decoded before encoding: "user" with password "p%40ss" is sent as the base64 of "user:p@ss".
    return "Basic " + wire::base64_encode(url::percent_decode(url.username) + ":" + url::percent_decode(url.password));
}

// A Location is usable when it is UTF-8 text naming an http(s) URL, resolved against the URL
// that answered; an answer without a usable one is read like any other page.
std::optional<url::Url> usable_location(const std::optional<std::string>& location, const url::Url& current) {
    if (!location || !wire::is_valid_utf8(*location)) return std::nullopt;
    auto next = url::parse(*location, &current);
    if (!next || !is_fetchable(*next)) return std::nullopt;
    return next;
}

}  // namespace

FetchedPage fetch_page(std::string_view url_text, const FetchSettings& settings) {
    auto parsed = url::parse(url_text);
    if (!parsed) throw FetchError(FetchErrorKind::builder);
    url::Url url = std::move(*parsed);
    if (!is_fetchable(url)) throw FetchError(FetchErrorKind::builder, display(url));

    // Set once, before the loop: of 5000 ms, a first answer that takes 3000 leaves about 2000 for
    // the rest of the chain.
    const auto deadline = Clock::now() + settings.deadline;
    std::optional<CurlTransfer> transfer;
    try {
        transfer.emplace();
    } catch (const std::runtime_error&) {
        throw FetchError(FetchErrorKind::builder);
    }

    for (int redirects = 0;;) {
        const auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (time_left.count() <= 0) throw FetchError(FetchErrorKind::request, display(url));

        std::optional<url::Url> next;
        TransferRequest request{
            .url = url::serialize(without_credentials(url), true),
            .authorization = basic_authorization(url),
            .proxy = proxy_for(url, settings.environment),
            .time_left = time_left,
            .body_limit = settings.body_limit,
            .extra_root_pem = settings.extra_root_pem,
            .wants_body =
                [&](const ResponseHead& head) {
                    if (head.status >= 400 && head.status <= 599) return false;
                    if (is_redirect(head.status)) next = usable_location(head.location, url);
                    // A redirect without a usable Location leaves `next` empty, so its body is
                    // read and the chain ends there.
                    return !next;
                },
        };
        const TransferResult result = transfer->get(request);
        switch (result.outcome) {
        case TransferOutcome::request_failed: throw FetchError(FetchErrorKind::request, display(url));
        case TransferOutcome::body_failed: throw FetchError(FetchErrorKind::body);
        case TransferOutcome::complete: return FetchedPage{without_credentials(std::move(url)), std::move(result.body)};
        case TransferOutcome::body_refused: break;
        }
        const int status = result.head.status;
        if (status >= 400 && status <= 599) {
            throw FetchError(status < 500 ? FetchErrorKind::client_status : FetchErrorKind::server_status, display(url),
                             status_display(status, result.head.reason_phrase));
        }
        // With a limit of 10, ten redirects are followed and the eleventh throws, naming the URL
        // that sent it.
        if (redirects == settings.max_redirects) throw FetchError(FetchErrorKind::redirect, display(url));
        ++redirects;
        // `next` is set here: the callback refuses a body only for an error status, already thrown
        // above, or for a usable redirect.
        url = std::move(*next);
    }
}

}  // namespace zarvo::link_metadata
