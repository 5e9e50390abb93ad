/*
 * Answers requests on the two custom schemes. A handler first reduces the URI to its path through
 * `local_target`, then lets `serve_page` or `serve_local_file` build an `HttpResponse`, which
 * `finish` turns into a WebKit response with its stream, status and headers. The one thing kept
 * between requests is the pointer to the borrowed asset scope.
 */
#include "host/gtk/page_schemes.hpp"

#include "host/page_handler.hpp"
#include "host/startup_trace.hpp"

#include <gio/gunixinputstream.h>

#include <optional>
#include <string>

namespace zarvo::host {
namespace {

// Wraps a body in a stream that outlives this call. The string moves to the heap, and the `GBytes`
// deletes it when its last reference goes.
GInputStream* stream_of(std::string body) {
    auto* copy = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        copy->data(), copy->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference, so the body lives as long as the stream does.
    g_bytes_unref(bytes);
    return stream;
}

void finish(WebKitURISchemeRequest* request, HttpResponse response) {
    // Taken before the body is moved into its stream below, after which its size would no longer
    // be known.
    gint64 length = static_cast<gint64>(response.body.size());
    GInputStream* stream = nullptr;
    if (response.file) {
        // The web view pulls the file through the stream as it needs it, off the window's thread.
        length = static_cast<gint64>(response.file->size);
        // `release` gives up the descriptor and TRUE makes the stream close it, so it has one
        // owner throughout.
        stream = g_unix_input_stream_new(response.file->fd.release(), TRUE);
    } else {
        stream = stream_of(std::move(response.body));
    }
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty())
        webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Headers given to the response replace what it knew before, the type included: without
    // the header again, a stylesheet reaches the page untyped and strict mode refuses it.
    if (!response.content_type.empty())
        soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    // The page's origin differs from that of an "asset" URI, so without this header a CORS request
    // from the page could not read the answer. The headers below are appended, not replaced: a
    // name already set here would appear twice.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(private_origin).c_str());
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    // WebKit keeps its own references to the answer and its stream; only the ones made here are
    // dropped.
    g_object_unref(answer);
    g_object_unref(stream);
}

/// The request's path when it is addressed to "localhost", else none.
std::optional<std::string> local_target(WebKitURISchemeRequest* request) {
    // The path stays percent-encoded ("/a%20b" is passed on as it is) and comes without the query.
    // A URI that does not parse gives null, which counts as not local.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const bool local = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
    // Copied before the URI is released, since the path belongs to it.
    std::string target = uri ? g_uri_get_path(uri) : "/";
    if (uri) g_uri_unref(uri);
    if (!local) return std::nullopt;
    return target;
}

// Another host gets a 404. With the trace on, the "served" mark means that the answer was handed
// to WebKit, not that the page has read it.
void answer_page_request(WebKitURISchemeRequest* request) {
    const auto target = local_target(request);
    if (!target) {
        finish(request, {404, "text/plain", {}, {}});
        return;
    }
    if (startup_trace_enabled()) startup_mark("request " + *target);
    finish(request, serve_page(*target));
    if (startup_trace_enabled()) startup_mark("served " + *target);
}

// Another host gets a 403 before any file is looked at. A Range header is passed on as text, and
// its absence as none.
void answer_asset_request(WebKitURISchemeRequest* request, const FsScope& asset_scope) {
    const auto target = local_target(request);
    if (!target) {
        finish(request, {403, "text/plain", {}, {}});
        return;
    }
    std::optional<std::string> range;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
    }
    finish(request, serve_local_file(asset_scope, *target, range));
}

}  // namespace

// Both schemes are marked before their handlers are registered. The handlers are lambdas without
// captures, as C callbacks must be, so the scope travels as user data.
void register_page_schemes(WebKitWebContext* context, const FsScope& asset_scope) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"zarvo", "asset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(
        context, "zarvo", [](WebKitURISchemeRequest* request, gpointer) { answer_page_request(request); }, nullptr,
        nullptr);
    webkit_web_context_register_uri_scheme(
        context, "asset",
        [](WebKitURISchemeRequest* request, gpointer scope) {
            // The `const` cast away for the C interface is put back here, so the scope is only
            // read.
            answer_asset_request(request, *static_cast<const FsScope*>(scope));
        },
        const_cast<FsScope*>(&asset_scope), nullptr);
}

}  // namespace zarvo::host
