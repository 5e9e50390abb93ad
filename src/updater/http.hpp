#pragma once
// The updater's two transfers over HTTPS with libcurl: the manifest as text and the download as
// a stream of chunks. Certificates are always checked, against the system's roots or, for tests,
// against the roots of one file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::updater {

struct HttpOptions {
    /// A PEM file of trusted roots in place of the system's; none in a normal start.
    std::optional<std::string> ca_file;
};

/// The body of a successful GET of `url`, at most `limit` bytes; throws std::runtime_error.
std::string fetch_text(const std::string& url, const HttpOptions& options, std::size_t limit);

/// Streams the body of `url`: `started` once with the announced length (none when unknown), then
/// `chunk` for each piece. Throws std::runtime_error when the transfer fails or a callback throws.
void download(const std::string& url, const HttpOptions& options,
              const std::function<void(std::optional<std::uint64_t>)>& started,
              const std::function<void(std::string_view)>& chunk);

}  // namespace zarvo::updater
