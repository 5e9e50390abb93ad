/*
 * Runs blocking libcurl GETs that hand the body to callbacks piece by piece. Both public functions
 * wrap their callbacks in a Transfer and pass it to perform, which sets up a fresh handle; libcurl
 * then calls on_body for the data. An exception from a callback is parked in the Transfer and
 * rethrown once libcurl has returned.
 */
#include "updater/http.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zarvo::updater {
namespace {

void global_init() {
    static std::once_flag once;
    // curl_global_init must run before any handle is used, and call_once holds back other threads
    // until it has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The callbacks are borrowed pointers, so they must outlive the call to perform.
struct Transfer {
    const std::function<void(std::optional<std::uint64_t>)>* started = nullptr;
    const std::function<void(std::string_view)>* chunk = nullptr;
    CURL* curl = nullptr;
    bool announced = false;
    std::exception_ptr failure;

    void announce() {
        if (announced) return;
        announced = true;
        // libcurl reports -1 for an unknown length, which becomes nullopt; a known length of 0 is
        // passed on as 0.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        (*started)(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
};

// libcurl always passes 1 as the second argument, so the third alone is the byte count.
std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    try {
        t.announce();
        (*t.chunk)(std::string_view(data, length));
        return length;
    } catch (...) {
        // An exception must not unwind through libcurl's C frames. Returning 0 for a non-empty
        // piece makes libcurl abort the transfer.
        t.failure = std::current_exception();
        return 0;
    }
}

void perform(const std::string& url, const HttpOptions& options, Transfer& t) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error("libcurl could not create a handle");
    t.curl = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "zarvo-updater");
    // Updates travel over HTTPS only, redirects included, with the certificate and host checked.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
    // Turns HTTP statuses of 400 and above into a failed transfer, so an error page is not taken
    // for the body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer ends: under 1 byte a second for a minute.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    const CURLcode code = curl_easy_perform(c);
    // Comes before the code check, because a callback failure also shows up as a libcurl write
    // error, which would hide the real cause.
    if (t.failure) std::rethrow_exception(t.failure);
    if (code != CURLE_OK) {
        throw std::runtime_error("request to " + url +
                                 " failed: " + (error[0] ? std::string(error) : curl_easy_strerror(code)));
    }
    // An empty body may never reach on_body, so the start is announced here if it has not been
    // yet.
    t.announce();
}

}  // namespace

std::string fetch_text(const std::string& url, const HttpOptions& options, std::size_t limit) {
    std::string body;
    const std::function<void(std::optional<std::uint64_t>)> started = [](std::optional<std::uint64_t>) {};
    const std::function<void(std::string_view)> chunk = [&](std::string_view piece) {
        // Tested before appending, so the text never grows past the limit: with a limit of 10 and
        // 8 bytes held, a piece of 2 fits and a piece of 3 throws.
        if (body.size() + piece.size() > limit) throw std::runtime_error("the response from " + url + " is too large");
        body.append(piece);
    };
    Transfer t{&started, &chunk};
    perform(url, options, t);
    return body;
}

void download(const std::string& url, const HttpOptions& options,
              const std::function<void(std::optional<std::uint64_t>)>& started,
              const std::function<void(std::string_view)>& chunk) {
    Transfer t{&started, &chunk};
    perform(url, options, t);
}

}  // namespace zarvo::updater
