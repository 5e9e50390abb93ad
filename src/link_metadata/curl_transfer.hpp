#pragma once
// One GET request on libcurl: no redirects followed, no settings taken from the environment,
// TLS checked against the compiled-in roots only, and the body wanted or refused once the
// answer's headers are in.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "link_metadata/body_decoder.hpp"

namespace zarvo::link_metadata {

struct ResponseHead {
    int status = 0;
    std::string reason_phrase;            // as sent, possibly empty
    std::optional<std::string> location;  // raw header value
    std::string content_encoding;
};

struct TransferRequest {
    std::string url;                           // absolute http(s) URL without credentials
    std::optional<std::string> authorization;  // header value for this request only
    std::string proxy;                         // empty: connect directly
    std::chrono::milliseconds time_left{0};    // for connecting, the headers and the body
    std::size_t body_limit = 0;                // decoded bytes
    std::string extra_root_pem;                // test authorities; empty in the application
    // Asked once the headers are complete; false ends the transfer without reading the body.
    std::function<bool(const ResponseHead&)> wants_body;
};

enum class TransferOutcome {
    complete,        // the whole body was read and decoded
    body_refused,    // wants_body answered false
    request_failed,  // failed, or ran out of time, before the headers were complete
    body_failed,     // failed, ran out of time, or passed the limit while reading the body
};

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::request_failed;
    ResponseHead head;
    std::string body;  // decoded
};

// Owns one libcurl handle; transfers on it may share connections, never beyond its life.
class CurlTransfer {
public:
    CurlTransfer();  // throws std::runtime_error when libcurl cannot make a handle
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    TransferResult get(const TransferRequest& request);

private:
    void* handle_;
};

}  // namespace zarvo::link_metadata
