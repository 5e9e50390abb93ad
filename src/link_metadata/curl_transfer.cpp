/*
 * Performs one GET through libcurl callbacks that share a TransferState living on the stack of
 * CurlTransfer::get. on_header gathers the response head and, at the blank line that ends it, asks
 * the caller whether the body is wanted and creates the decoder. on_body then feeds that decoder,
 * while on_tls_context supplies the root certificates for TLS. When the transfer returns, get
 * derives the outcome from the flags the callbacks left, since libcurl's own code cannot tell a
 * refused body from a failed one.
 */
#include "link_metadata/curl_transfer.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>
#include <stdexcept>

#include "link_metadata/ascii_case.hpp"
#include "link_metadata/root_certificates.hpp"

namespace zarvo::link_metadata {
namespace {

constexpr const char* user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0 Safari/537.36";

void global_init() {
    // A function-local static runs the initialisation once even when several threads arrive
    // together. A failure is remembered, so each later CurlTransfer constructor throws too.
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!done) throw std::runtime_error("libcurl could not be initialised");
}

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// What the callbacks share during one transfer. `head` is refilled by each status line, while
// `result.head` is set only from the final answer. `decoder` stays null until the caller has
// accepted the body.
struct TransferState {
    const TransferRequest* request;
    TransferResult result;
    ResponseHead head;
    bool headers_complete = false;
    bool body_refused = false;
    bool body_failed = false;
    std::unique_ptr<BodyDecoder> decoder;
};

// Starts from an empty head, so that headers of an interim answer don't carry over into the final
// one. For "HTTP/1.1 404 Not Found", `rest` is "404 Not Found" and code_end is 3, giving status
// 404 and the phrase "Not Found".
void read_status_line(std::string_view line, ResponseHead& head) {
    // "HTTP/1.1 404 Not Found": the code after the first blank, the phrase after the next.
    head = ResponseHead{};
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return;
    std::string_view rest = line.substr(blank + 1);
    // With no second blank, find gives npos and min turns it into the full length: "HTTP/1.1 200"
    // yields 200 and an empty phrase.
    const std::size_t code_end = std::min(rest.find(' '), rest.size());
    for (char c : rest.substr(0, code_end)) {
        if (c < '0' || c > '9') return;
        head.status = head.status * 10 + (c - '0');
    }
    if (code_end < rest.size()) head.reason_phrase = std::string(rest.substr(code_end + 1));
}

// Handles the blank line after a header block. Returning false makes on_header report 0 bytes
// taken, which libcurl treats as an error and so ends the transfer before the body.
bool end_of_headers(TransferState& state) {
    if (state.head.status >= 100 && state.head.status < 200) return true;  // an interim answer
    state.headers_complete = true;
    state.result.head = state.head;
    if (!state.request->wants_body(state.head)) {
        state.body_refused = true;
        return false;
    }
    state.decoder = make_body_decoder(state.head.content_encoding);
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    if (state.headers_complete) return length;  // trailers
    const std::string_view line = trim_line(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        read_status_line(line, state.head);
    } else if (line.empty()) {
        if (!end_of_headers(state)) return 0;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        // A header sent more than once keeps its last value, as each match overwrites the one
        // before.
        if (iequals(name, "location")) state.head.location = std::string(value);
        if (iequals(name, "content-encoding")) state.head.content_encoding = std::string(value);
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    // Any count other than `length` makes libcurl abort, so a corrupt chunk or a body over the
    // limit stops the download at once.
    if (!state.decoder ||
        !state.decoder->write(std::string_view(data, length), state.result.body, state.request->body_limit)) {
        state.body_failed = true;
        return 0;
    }
    return length;
}

CURLcode on_tls_context(CURL*, void* ssl_context, void* user) {
    const auto* extra_pem = static_cast<const std::string*>(user);
    X509_STORE* store = new_root_store(*extra_pem);
    // An error here fails the TLS setup before any header arrives, so get reports request_failed.
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    // Replacing the whole store drops anything the TLS library loaded from the system.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
    return CURLE_OK;
}

// libcurl keeps only a pointer to the list, so this object has to outlive curl_easy_perform. Each
// line's text is copied on append.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

CurlTransfer::CurlTransfer() {
    global_init();
    handle_ = curl_easy_init();
    if (!handle_) throw std::runtime_error("libcurl could not create a handle");
}

CurlTransfer::~CurlTransfer() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

TransferResult CurlTransfer::get(const TransferRequest& request) {
    CURL* curl = static_cast<CURL*>(handle_);
    // Clears the options of the previous call, including its pointers to a dead TransferState, but
    // keeps open connections for reuse.
    curl_easy_reset(curl);
    TransferState state{&request, {}, {}};

    HeaderList headers;
    headers.add(std::string("User-Agent: ") + user_agent);
    headers.add("Accept: */*");
    headers.add("Accept-Encoding: gzip,br");
    if (request.authorization) headers.add("Authorization: " + *request.authorization);

    // libcurl reads a timeout of 0 as no timeout of its own, so a spent or negative budget becomes
    // 1 ms and fails quickly.
    const long time_left = std::max<long>(1, static_cast<long>(request.time_left.count()));
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The raw body reaches our decoders, which also enforce the size cap on decoded bytes.
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Sends "/../" and "/./" in the path as given instead of letting libcurl collapse them.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, time_left);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, time_left);
    // Always explicit, so libcurl never reads the proxy variables by its own rules.
    curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    // Without this, a proxy's reply to CONNECT would reach on_header, and its blank line would be
    // taken for the end of the page's headers.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &on_tls_context);
    // The callback receives the address of the request's own string, so `request` must stay alive
    // until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &request.extra_root_pem);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);

    const CURLcode code = curl_easy_perform(curl);
    // Tested first, because a refusal also leaves an error in `code` with the headers complete and
    // would otherwise count as body_failed.
    if (state.body_refused) {
        state.result.outcome = TransferOutcome::body_refused;
    } else if (!state.headers_complete) {
        state.result.outcome = TransferOutcome::request_failed;
    } else if (code != CURLE_OK || state.body_failed || !state.decoder || !state.decoder->finish()) {
        state.result.outcome = TransferOutcome::body_failed;
    } else {
        state.result.outcome = TransferOutcome::complete;
    }
    return std::move(state.result);
}

}  // namespace zarvo::link_metadata
