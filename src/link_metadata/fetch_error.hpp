#pragma once
// The failures of a page fetch, each with the display text the caller answers with.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvo::link_metadata {

enum class FetchErrorKind {
    builder,        // the text is not a usable http(s) URL
    request,        // name resolution, connection, TLS or transfer before the headers
    redirect,       // one redirect too many
    client_status,  // final status 400..499
    server_status,  // final status 500..599
    body,           // reading or decompressing the body, the deadline during it, or a page
                    // whose head does not parse within the parse budget
};

// what() is the kind text, the status for status errors, and " for url (URL)" when the failure
// is tied to one. URLs here never carry a user name or password.
class FetchError : public std::runtime_error {
public:
    FetchError(FetchErrorKind kind, std::optional<std::string> url = std::nullopt,
               std::optional<std::string> status = std::nullopt);
    FetchErrorKind kind() const { return kind_; }

private:
    FetchErrorKind kind_;
};

// A status as error texts show it: the code, a blank and the reason phrase. The phrase is the
// server's own when it sent a non-empty one that differs from HTTP's standard phrase (escaped
// to printable ASCII), else the standard phrase, else "<unknown status code>".
std::string status_display(int code, std::string_view sent_phrase);

// HTTP's standard reason phrase for `code`, if it has one.
std::optional<std::string_view> standard_reason_phrase(int code);

}  // namespace zarvo::link_metadata
