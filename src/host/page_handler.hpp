#pragma once
// What the hosts answer for the page's own files (from the embedded table) and for local files
// under the "asset" scheme (from the disk, within the asset scope, with byte ranges). Shared by
// the window host's scheme handlers and the browser test host's HTTP server.

#include "host/fs_scope.hpp"
#include "runtime/process_spawn_fd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::host {

/// A whole file to send as the body: the host reads it in pieces while it sends, so a file of
/// gigabytes never sits in memory. The descriptor is at the file's start.
struct FileBody {
    runtime::UniqueFd fd;
    std::uint64_t size = 0;
};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// When set, the body is this file rather than `body`.
    std::optional<FileBody> file;
};

/// "%XX" sequences decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

/// The content type of a file: its signature first, then its extension; an unknown extension
/// is "application/octet-stream" (always sent with "nosniff").
std::string content_type_for(std::string_view path, std::string_view bytes);

/// The content-security policy of the application's page, built from the embedded scripts'
/// digests. `connect` adds sources the page may connect to (the browser host's WebSocket).
std::string page_security_policy(std::string_view connect = {});

/// A page request under the private origin: `target` is the URL's path with query and fragment.
/// Paths that name no file give "index.html" (routes of the single-page application); a damaged
/// stream answers 500.
HttpResponse serve_page(std::string_view target, std::string_view connect = {});

/// A local file: `encoded_path` is the URL path ("/" + the percent-encoded file path), `range`
/// the request's "Range" header when it has one. The whole file comes as a `FileBody`; parts of
/// it are read into `body`.
HttpResponse serve_local_file(const FsScope& scope, std::string_view encoded_path,
                              std::optional<std::string_view> range);

}  // namespace zarvo::host
