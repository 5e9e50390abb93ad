/*
 * Answers page requests from the embedded asset table and local file requests from disk, building
 * a complete HttpResponse for either. serve_page tries a few table paths in turn and attaches the
 * security policy to HTML; serve_local_file resolves the path through the scope before opening it,
 * then sends the whole file, one range or several. Both take the content type from
 * content_type_for, which trusts leading bytes before the extension. No state is kept between
 * calls, so what holds one answer together is order: cut the query, decode, resolve, open, then
 * choose the ranges.
 */
#include "host/page_handler.hpp"

#include "assets/embedded_assets.hpp"
#include "host/navigation_rules.hpp"
#include "runtime/regular_file.hpp"
#include "wire/uuid.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <unistd.h>

namespace zarvo::host {
namespace {

// The magic must stand exactly at offset: "WEBP" is sought at byte 8, behind a RIFF header, and
// "ftyp" at byte 4, behind a box length. Entries containing NUL bytes need an explicit length,
// since a plain literal would end at the first one.
struct Signature {
    std::string_view magic;
    std::size_t offset;
    std::string_view type;
};

// The leading bytes of common formats, in the order they are tried.
constexpr std::array<Signature, 22> signatures = {{
    {"\x89PNG\r\n\x1a\n", 0, "image/png"},
    {"\xff\xd8\xff", 0, "image/jpeg"},
    {"GIF87a", 0, "image/gif"},
    {"GIF89a", 0, "image/gif"},
    {"WEBP", 8, "image/webp"},
    {"BM", 0, "image/bmp"},
    {std::string_view("\0\0\1\0", 4), 0, "image/vnd.microsoft.icon"},
    {"wOFF", 0, "application/font-woff"},
    {"wOF2", 0, "application/font-woff"},
    {std::string_view("\0\1\0\0\0", 5), 0, "application/font-sfnt"},
    {"OTTO", 0, "application/font-sfnt"},
    {"%PDF-", 0, "application/pdf"},
    {"PK\x03\x04", 0, "application/zip"},
    {"\x1f\x8b", 0, "application/gzip"},
    {"ftyp", 4, "video/mp4"},
    {"OggS", 0, "audio/ogg"},
    {"ID3", 0, "audio/mpeg"},
    {"fLaC", 0, "audio/flac"},
    {"\x1a\x45\xdf\xa3", 0, "video/webm"},
    {"\x7f"
     "ELF",
     0, "application/x-executable"},
    {"<?xml", 0, "application/xml"},
    {"#!", 0, "text/x-shellscript"},
}};

// Leading blanks are skipped and case is ignored, so "\n <!DOCTYPE html>" matches. Input that is
// empty or all blanks does not.
bool starts_with_html(std::string_view bytes) {
    std::size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    bytes.remove_prefix(start);
    for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
        if (bytes.size() < tag.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < tag.size() && same; ++i) same = std::tolower(bytes[i]) == tag[i];
        if (same) return true;
    }
    return false;
}

// Looks for the dot in the last path segment, so "a.b/readme" has no extension. The comparison is
// case-sensitive and takes what follows the last dot: "x.PNG" and "x.tar.gz" both come out as
// application/octet-stream.
std::string_view type_for_extension(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string_view ext = name.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> types = {{
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"md", "text/markdown"},
        {"wasm", "application/wasm"},
        {"woff", "application/font-woff"},
        {"woff2", "application/font-woff"},
        {"ttf", "application/font-sfnt"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"webp", "image/webp"},
    }};
    for (const auto& [known, type] : types) {
        if (known == ext) return type;
    }
    return "application/octet-stream";
}

void add_common_headers(HttpResponse& response) { response.headers.emplace_back("X-Content-Type-Options", "nosniff"); }

// A directory or a file used as a directory answers like a missing file; errors not listed count
// as the server's own.
int status_for_errno(int error) {
    if (error == ENOENT || error == ENOTDIR || error == EISDIR) return 404;
    if (error == EACCES || error == EPERM) return 403;
    return 500;
}

// Both ends are inclusive, so the length is last - first + 1 and an empty range cannot be
// expressed.
struct ByteRange {
    std::uint64_t first, last;
};

/// The satisfiable ranges of a "bytes=" header for a file of `size` bytes; none when the header
/// is not a byte-range set at all (then the whole file is answered).
std::optional<std::vector<ByteRange>> parse_ranges(std::string_view header, std::uint64_t size) {
    // Three results have to stay distinct for serve_local_file: nullopt sends the whole file, an
    // empty vector becomes 416, and anything else 206. Ranges keep the order asked for and are not
    // merged, so a duplicate yields two parts.
    if (!header.starts_with("bytes=")) return std::nullopt;
    header.remove_prefix(6);
    std::vector<ByteRange> ranges;
    while (!header.empty()) {
        std::size_t comma = header.find(',');
        std::string_view spec = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
        while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
        std::size_t dash = spec.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        // The whole text must be digits: an empty string, trailing characters or a value beyond 64
        // bits fails, and the header as a whole is then ignored.
        auto number = [](std::string_view digits, std::uint64_t& out) {
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
            return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
        };
        std::uint64_t a = 0, b = 0;
        std::string_view left = spec.substr(0, dash), right = spec.substr(dash + 1);
        // A suffix range counts from the end: "-500" of 1000 bytes gives 500-999, and of 200 bytes
        // 0-199, because the count is capped at the size. "-0" or an empty file selects nothing
        // and is skipped as unsatisfiable.
        if (left.empty()) {
            if (!number(right, b)) return std::nullopt;
            if (b == 0 || size == 0) continue;
            ranges.push_back({size - std::min(b, size), size - 1});
            continue;
        }
        if (!number(left, a)) return std::nullopt;
        // An open end runs to the last byte; the test for size zero keeps size - 1 from wrapping
        // around. A reversed range such as "9-5" makes the header invalid rather than
        // unsatisfiable.
        if (right.empty()) {
            b = size ? size - 1 : 0;
        } else if (!number(right, b) || b < a) {
            return std::nullopt;
        }
        // A start past the end drops this range alone. It also guarantees size > 0 for the
        // subtraction below, where "0-9999" of 100 bytes becomes 0-99.
        if (a >= size) continue;
        ranges.push_back({a, std::min(b, size - 1)});
    }
    return ranges;
}

/// The most one answer to a range request carries. A media element asks for "the rest" of a file
/// and asks again from where a part ended, so a large file never sits whole in memory, nor is it
/// read whole on the window's thread.
constexpr std::uint64_t max_range_part = 4 << 20;

// Keeps the start and shortens the end: "bytes=0-" on 10000000 bytes is cut to 0-4194303, and the
// client asks next from 4194304.
ByteRange bounded(ByteRange range) {
    range.last = std::min(range.last, range.first + max_range_part - 1);
    return range;
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
}

// Appends to out, so multipart bodies can be built up in place. Short reads are continued. An
// error or an early end of file, as when the file shrank after its size was taken, returns false
// with out already grown to full length, so the caller has to discard it.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
    std::size_t start = out.size();
    out.resize(start + length);
    std::uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + start + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

// A "%" without two hex digits after it is kept as it stands: "%41" becomes "A", while "%4" and
// "%zz" pass unchanged. Decoded output is not scanned again, so "%2541" gives "%41". A "+" is not
// turned into a space.
std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// SVG is settled by name first, since one beginning with "<?xml" would otherwise be typed
// application/xml. After that content outranks the extension: a PNG named x.txt is image/png, and
// the extension decides only when no signature or HTML tag is found.
std::string content_type_for(std::string_view path, std::string_view bytes) {
    if (path.ends_with(".svg")) return "image/svg+xml";
    for (const auto& signature : signatures) {
        if (bytes.size() >= signature.offset + signature.magic.size() &&
            bytes.substr(signature.offset, signature.magic.size()) == signature.magic) {
            return std::string(signature.type);
        }
    }
    if (starts_with_html(bytes)) return "text/html";
    return std::string(type_for_extension(path));
}

std::string page_security_policy(std::string_view connect) {
    std::string scripts = "'self'";
    // Each hash admits one inline script; entries with no text are left out.
    for (const auto& hash : assets::script_hashes()) {
        if (!hash.text.empty()) scripts += " " + std::string(hash.text);
    }
    // Media from data addresses are what sound and video outputs and widgets carry inline; a media
    // element runs no script, so they are as safe as the data images beside them.
    std::string policy = "default-src 'self'; script-src " + scripts +
                         "; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob: https:; "
                         "font-src 'self' data:; media-src 'self' asset: data: blob:; connect-src 'self' asset:";
    // Must be appended here, while connect-src is still the open directive; after the next append
    // the sources would belong to another one.
    if (!connect.empty()) policy += " " + std::string(connect);
    // The one frame a page may hold is the rich-text editor's embedded video player, from the
    // privacy-enhanced video origin, sandboxed so it can never reach the page or navigate it.
    policy += "; worker-src 'self' blob:; object-src 'none'; frame-src " + std::string(video_player_origin) +
              "; base-uri 'self'; form-action 'none'";
    return policy;
}

HttpResponse serve_page(std::string_view target, std::string_view connect) {
    // The query is cut before decoding, so an encoded "%3F" stays part of the name.
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    std::string_view name = decoded;
    if (name.empty())
        name = "index.html";
    else if (name.starts_with('/'))
        name.remove_prefix(1);

    const std::string base(name);
    // For "/docs" this tries /docs, /docs.html, /docs/index.html and finally /index.html, so an
    // unknown path gets the start page and the 404 below is reached only when that is missing too.
    for (const std::string& candidate : {base, base + ".html", base + "/index.html", std::string("index.html")}) {
        std::string table_path = candidate.starts_with('/') ? candidate : "/" + candidate;
        auto found = assets::get(table_path);
        if (found.outcome == assets::Lookup::Outcome::missing) continue;
        HttpResponse response;
        add_common_headers(response);
        // A damaged asset ends the search, as falling through to a later candidate would show a
        // different page in its place.
        if (found.outcome == assets::Lookup::Outcome::damaged) {
            response.status = 500;
            response.content_type = "text/plain";
            response.body = "damaged asset " + table_path;
            return response;
        }
        response.content_type = content_type_for(table_path, found.bytes);
        if (response.content_type == "text/html") {
            response.headers.emplace_back("Content-Security-Policy", page_security_policy(connect));
        }
        // The type has to be worked out before this move empties the bytes.
        response.body = std::move(found.bytes);
        return response;
    }
    return {404, "text/plain", {{"X-Content-Type-Options", "nosniff"}}, "no page"};
}

HttpResponse serve_local_file(const FsScope& scope, std::string_view encoded_path,
                              std::optional<std::string_view> range) {
    HttpResponse response;
    add_common_headers(response);
    response.content_type = "text/plain";
    std::string path = percent_decode(encoded_path.substr(0, encoded_path.find_first_of("?#")));
    // "/%2Fhome%2Fx.png" decodes to "//home/x.png": the leading "/" of the URL path is not the file's.
    if (path.starts_with("//")) path.erase(0, 1);
    std::string resolved;
    try {
        // From here on the resolved path is used, both to open the file and to name its type, so
        // what is opened is what the scope approved.
        resolved = scope.resolve_followed(path).string();
    } catch (const ForbiddenPath&) {
        response.status = 403;
        return response;
    }
    runtime::RegularFile file = runtime::open_regular_file(resolved);
    if (!file.fd) {
        response.status = status_for_errno(file.error);
        return response;
    }
    const int fd = file.fd.get();  // read with pread only, so it stays at the file's start
    const std::uint64_t size = file.size;
    std::string head;
    // The longest signature ends at byte 12; the rest of the 64 leaves room for blanks before an
    // HTML tag.
    read_at(fd, 0, std::min<std::uint64_t>(size, 64), head);
    std::string type = content_type_for(resolved, head);

    auto ranges = range ? parse_ranges(*range, size) : std::nullopt;
    if (ranges && ranges->size() > 1) {
        std::uint64_t total = 0;
        // Either the sum fits in max_range_part or one range remains, which is bounded below, so a
        // ranged body carries at most that much file data.
        for (const auto& part : *ranges) total += part.last - part.first + 1;
        // Several parts too large to send together: the first alone, which a client must accept.
        if (total > max_range_part) ranges->erase(ranges->begin() + 1, ranges->end());
    }
    bool ok = true;
    if (!ranges) {
        response.content_type = type;
        // Ownership of the descriptor passes to the response and nothing is read into memory; the
        // raw fd is not used again on this path.
        response.file = FileBody{std::move(file.fd), size};
    } else if (ranges->empty()) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    } else if (ranges->size() == 1) {
        const ByteRange only = bounded(ranges->front());
        response.status = 206;
        response.content_type = type;
        response.headers.emplace_back("Content-Range", content_range(only, size));
        ok = read_at(fd, only.first, only.last - only.first + 1, response.body);
    } else {
        std::string boundary = wire::random_uuid();
        response.status = 206;
        response.content_type = "multipart/byteranges; boundary=" + boundary;
        for (const auto& part : *ranges) {
            response.body += "--" + boundary + "\r\nContent-Type: " + type +
                             "\r\nContent-Range: " + content_range(part, size) + "\r\n\r\n";
            // After one failed read the remaining parts are not read, and the body is thrown away
            // below.
            ok = ok && read_at(fd, part.first, part.last - part.first + 1, response.body);
            response.body += "\r\n";
        }
        response.body += "--" + boundary + "--\r\n";
    }
    // A fresh response is built because the old one already carries a 206 status, a range header
    // and partly filled data.
    if (!ok) return {500, "text/plain", {{"X-Content-Type-Options", "nosniff"}}, {}};
    response.headers.emplace_back("Accept-Ranges", "bytes");
    return response;
}

}  // namespace zarvo::host
