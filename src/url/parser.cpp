// The URL parsing state machine, one code point at a time, as browsers run it.
#include "url/code_points.hpp"
#include "url/host.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"
#include "wire/utf8_sequence.hpp"

namespace zarvo::url {
namespace {

using detail::EncodeSet;
using detail::append_percent_encoded;
using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;

// The states of the parser. Each names what the next code point is expected to belong to, and
// Parser::step hands them in groups to the method that knows their transitions.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Lies outside the Unicode range, so the end of the input can't be mistaken for a real code point,
// not even U+0000.
constexpr char32_t eof = 0xFFFFFFFF;

// With `normalized_only`, "C:" matches but "C|" does not. Paths already stored hold the colon
// form, while fresh input may use either.
bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// Whether the code points from `at` on start with a drive letter followed by an end.
bool starts_with_windows_drive_letter(std::u32string_view in, std::size_t at) {
    if (at + 2 > in.size()) return false;
    if (!is_ascii_alpha(in[at]) || (in[at + 1] != U':' && in[at + 1] != U'|')) return false;
    if (at + 2 == in.size()) return true;
    const char32_t c = in[at + 2];
    return c == U'/' || c == U'\\' || c == U'?' || c == U'#';
}

// Compares without regard to ASCII case. The casts keep bytes above 0x7F from turning negative
// before they are widened.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Works only on a hierarchical path: std::get throws when the path holds the opaque string.
std::vector<std::string>& segments(Url& url) { return std::get<std::vector<std::string>>(url.path); }

// Drops the last segment, but never climbs above a drive: a file path of just "C:" stays as it is.
// An empty path is left alone.
void shorten_path(Url& url) {
    auto& path = segments(url);
    if (url.scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) return;
    if (!path.empty()) path.pop_back();
}

std::u32string preprocess(std::string_view input) {
    std::u32string in = detail::decode_utf8(input);
    std::size_t first = 0, last = in.size();
    while (first < last && in[first] <= 0x20) ++first;
    while (last > first && in[last - 1] <= 0x20) --last;
    std::u32string out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        if (in[i] != U'\t' && in[i] != U'\n' && in[i] != U'\r') out.push_back(in[i]);
    }
    return out;
}

std::size_t count_code_points(std::string_view utf8) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so each well-formed sequence
    // counts once.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// Holds all the state of one parse. run() feeds code points to step(), whose handlers change
// `state_`, collect text in `buffer_` and move finished components into `url_`. Handlers may also
// move `p_`: forward to swallow a code point already checked by lookahead, or back to have one
// read again under a new state. A Parser serves for one run, because the result is moved out of
// it.
class Parser {
public:
    Parser(std::u32string in, const Url* base) : in_(std::move(in)), base_(base) {
        // A default-constructed variant would hold the opaque string, and segments() would throw
        // on it.
        url_.path = std::vector<std::string>{};
    }

    std::optional<Url> run();

private:
    char32_t at(std::size_t k) const { return k < in_.size() ? in_[k] : eof; }
    bool remaining_starts_with(char32_t c) const { return at(p_ + 1) == c; }
    bool special() const { return is_special_scheme(url_.scheme); }
    // Moves back one code point so that the next turn of the loop sees `c` again.
    void reprocess() { p_ = p_ == 0 ? restart : p_ - 1; }
    void append_buffer(char32_t c) { wire::append_code_point(buffer_, c); }

    // One code point in the current state; false when the input is not a URL. Each group of
    // states has its own method, which the state's turn goes to.
    bool step(char32_t c);
    // The scheme, or its absence: a URL relative to the base.
    bool scheme_step(char32_t c);
    // A URL that takes what it lacks from the base.
    bool relative_step(char32_t c);
    // The slashes before an authority, the user information, the host and the port.
    bool authority_step(char32_t c);
    // The file scheme's own rules: its host, drive letters and the base's path.
    bool file_step(char32_t c);
    // The path, an opaque path, the query and the fragment.
    bool path_step(char32_t c);

    // "?" starts the query and "#" the fragment from several states; true when `c` did.
    bool enter_query_or_fragment(char32_t c) {
        if (c == U'?') {
            url_.query = "";
            state_ = State::query;
        } else if (c == U'#') {
            url_.fragment = "";
            state_ = State::fragment;
        } else {
            return false;
        }
        return true;
    }

    void copy_authority_from_base() {
        // Callers reach this only in states entered after the base was found to be present.
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    // One before position 0. The loop's increment wraps it round to 0, so the first code point is
    // read next.
    static constexpr std::size_t restart = static_cast<std::size_t>(-1);

    std::u32string in_;
    // Not owned and possibly null; it must stay alive until run() returns.
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    // UTF-8 text of the component being read. A state that finishes with it must clear it, or the
    // text leaks into the next component.
    std::string buffer_;
    std::size_t p_ = 0;
    bool at_sign_seen_ = false;
    // While set, a colon belongs to an IPv6 address and does not start the port.
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

std::optional<Url> Parser::run() {
    for (p_ = 0;; ++p_) {
        if (!step(at(p_))) return std::nullopt;
        // The end is itself a step, so states can finish their component there. `restart` is the
        // largest size_t and would look like the end, hence the separate test. A handler that
        // steps back from the end also keeps the loop going.
        if (p_ != restart && p_ >= in_.size()) break;
    }
    return std::move(url_);
}

bool Parser::step(char32_t c) {
    switch (state_) {
    case State::scheme_start:
    case State::scheme:
    case State::no_scheme: return scheme_step(c);
    case State::special_relative_or_authority:
    case State::path_or_authority:
    case State::relative:
    case State::relative_slash: return relative_step(c);
    case State::special_authority_slashes:
    case State::special_authority_ignore_slashes:
    case State::authority:
    case State::host:
    case State::port: return authority_step(c);
    case State::file:
    case State::file_slash:
    case State::file_host: return file_step(c);
    case State::path_start:
    case State::path:
    case State::opaque_path:
    case State::query:
    case State::fragment: return path_step(c);
    }
    return false;
}

bool Parser::scheme_step(char32_t c) {
    switch (state_) {
    case State::scheme_start:
        if (c != eof && is_ascii_alpha(c)) {
            append_buffer(ascii_lower(c));
            state_ = State::scheme;
        } else {
            state_ = State::no_scheme;
            reprocess();
        }
        return true;

    case State::scheme:
        if (c != eof && (is_ascii_alphanumeric(c) || c == U'+' || c == U'-' || c == U'.')) {
            append_buffer(ascii_lower(c));
        } else if (c == U':') {
            url_.scheme = std::move(buffer_);
            buffer_.clear();
            if (url_.scheme == "file") {
                state_ = State::file;
            } else if (special() && base_ && base_->scheme == url_.scheme) {
                state_ = State::special_relative_or_authority;
            } else if (special()) {
                state_ = State::special_authority_slashes;
            } else if (remaining_starts_with(U'/')) {
                state_ = State::path_or_authority;
                // Swallows the slash just seen, so path_or_authority looks at what follows it:
                // another slash means an authority.
                ++p_;
            } else {
                url_.path = std::string{};
                state_ = State::opaque_path;
            }
        } else {
            buffer_.clear();
            state_ = State::no_scheme;
            // There was no scheme after all, as in "docs/a", so the whole input is read again from
            // its start as a relative reference.
            p_ = restart;
        }
        return true;

    case State::no_scheme:
        // Without a base, a relative reference has no meaning. A base with an opaque path, such as
        // "mailto:x", has no segments to resolve against and accepts only a fragment.
        if (!base_ || (base_->has_opaque_path() && c != U'#')) return false;
        if (base_->has_opaque_path() && c == U'#') {
            url_.scheme = base_->scheme;
            url_.path = base_->path;
            url_.query = base_->query;
            url_.fragment = "";
            state_ = State::fragment;
        } else {
            state_ = base_->scheme != "file" ? State::relative : State::file;
            reprocess();
        }
        return true;
    default: return false;
    }
}

bool Parser::relative_step(char32_t c) {
    switch (state_) {
    case State::special_relative_or_authority:
        if (c == U'/' && remaining_starts_with(U'/')) {
            state_ = State::special_authority_ignore_slashes;
            ++p_;
        } else {
            state_ = State::relative;
            reprocess();
        }
        return true;

    case State::path_or_authority:
        if (c == U'/') {
            state_ = State::authority;
        } else {
            state_ = State::path;
            reprocess();
        }
        return true;

    case State::relative:
        url_.scheme = base_->scheme;
        if (c == U'/' || (special() && c == U'\\')) {
            state_ = State::relative_slash;
            return true;
        }
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        // "?" replaces the base's query, "#" keeps it, and an empty reference keeps both path and
        // query. The base's fragment is never taken over.
        if (enter_query_or_fragment(c)) {
        } else if (c != eof) {
            url_.query.reset();
            // The last segment of the base gives way to the reference: "c" against "/a/b" becomes
            // "/a/c".
            shorten_path(url_);
            state_ = State::path;
            reprocess();
        }
        return true;

    case State::relative_slash:
        if (special() && (c == U'/' || c == U'\\')) {
            state_ = State::special_authority_ignore_slashes;
        } else if (c == U'/') {
            state_ = State::authority;
        } else {
            // A single leading slash keeps the base's authority but not its path, so `url_.path`
            // is still empty here.
            copy_authority_from_base();
            state_ = State::path;
            reprocess();
        }
        return true;
    default: return false;
    }
}

bool Parser::authority_step(char32_t c) {
    switch (state_) {
    case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c == U'/' && remaining_starts_with(U'/')) {
            ++p_;
        } else {
            reprocess();
        }
        return true;

    case State::special_authority_ignore_slashes:
        if (c != U'/' && c != U'\\') {
            state_ = State::authority;
            reprocess();
        }
        return true;

    case State::authority:
        if (c == U'@') {
            // An earlier "@" was not the separator after all, so it joins the user information in
            // encoded form: "a@b@host" gives the username "a%40b".
            if (at_sign_seen_) buffer_.insert(0, "%40");
            at_sign_seen_ = true;
            for (char32_t cp : detail::decode_utf8(buffer_)) {
                // The first colon splits name from password and is dropped. Later ones are part of
                // the password and get encoded.
                if (cp == U':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                append_percent_encoded(password_token_seen_ ? url_.password : url_.username, cp, EncodeSet::userinfo);
            }
            buffer_.clear();
        } else if (c == eof || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
            if (at_sign_seen_ && buffer_.empty()) return false;
            // What was buffered since the last "@" is the host and port, so go back to read it
            // again. The count is in code points because `p_` indexes those, while the buffer
            // holds UTF-8 bytes.
            p_ -= count_code_points(buffer_) + 1;
            if (p_ == static_cast<std::size_t>(-1)) p_ = restart;
            buffer_.clear();
            state_ = State::host;
        } else {
            append_buffer(c);
        }
        return true;

    case State::host:
        if (c == U':' && !inside_brackets_) {
            if (buffer_.empty()) return false;
            auto host = detail::parse_host(buffer_, !special());
            if (!host) return false;
            url_.host = std::move(host);
            buffer_.clear();
            state_ = State::port;
        } else if (c == eof || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
            reprocess();
            if (special() && buffer_.empty()) return false;
            auto host = detail::parse_host(buffer_, !special());
            if (!host) return false;
            url_.host = std::move(host);
            buffer_.clear();
            state_ = State::path_start;
        } else {
            if (c == U'[') inside_brackets_ = true;
            if (c == U']') inside_brackets_ = false;
            append_buffer(c);
        }
        return true;

    case State::port:
        if (c != eof && is_ascii_digit(c)) {
            append_buffer(c);
        } else if (c == eof || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
            if (!buffer_.empty()) {
                unsigned long port = 0;
                for (char d : buffer_) {
                    port = port * 10 + static_cast<unsigned long>(d - '0');
                    // Testing after each digit also keeps a very long number from overflowing. For
                    // "65536" the last step gives 6553 * 10 + 6 and fails.
                    if (port > 65535) return false;
                }
                if (default_port(url_.scheme) == port) {
                    url_.port.reset();
                } else {
                    url_.port = static_cast<std::uint16_t>(port);
                }
                buffer_.clear();
            }
            state_ = State::path_start;
            reprocess();
        } else {
            return false;
        }
        return true;
    default: return false;
    }
}

bool Parser::file_step(char32_t c) {
    switch (state_) {
    case State::file:
        url_.scheme = "file";
        url_.host = "";
        if (c == U'/' || c == U'\\') {
            state_ = State::file_slash;
        } else if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (enter_query_or_fragment(c)) {
            } else if (c != eof) {
                url_.query.reset();
                if (!starts_with_windows_drive_letter(in_, p_)) {
                    shorten_path(url_);
                } else {
                    // A drive letter in the reference replaces the base's whole path, not just its
                    // last segment.
                    segments(url_).clear();
                }
                state_ = State::path;
                reprocess();
            }
        } else {
            state_ = State::path;
            reprocess();
        }
        return true;

    case State::file_slash:
        if (c == U'/' || c == U'\\') {
            state_ = State::file_host;
        } else {
            if (base_ && base_->scheme == "file") {
                url_.host = base_->host;
                if (!starts_with_windows_drive_letter(in_, p_) && !base_->has_opaque_path()) {
                    const auto& base_path = std::get<std::vector<std::string>>(base_->path);
                    if (!base_path.empty() && is_windows_drive_letter(base_path[0], true)) {
                        segments(url_).push_back(base_path[0]);
                    }
                }
            }
            state_ = State::path;
            reprocess();
        }
        return true;

    case State::file_host:
        if (c == eof || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
            reprocess();
            if (is_windows_drive_letter(buffer_)) {
                state_ = State::path;
            } else if (buffer_.empty()) {
                url_.host = "";
                state_ = State::path_start;
            } else {
                auto host = detail::parse_host(buffer_, !special());
                if (!host) return false;
                // For files, "localhost" means the same as no host, so both serialise alike.
                if (*host == "localhost") host = "";
                url_.host = std::move(host);
                buffer_.clear();
                state_ = State::path_start;
            }
        } else {
            append_buffer(c);
        }
        return true;
    default: return false;
    }
}

bool Parser::path_step(char32_t c) {
    switch (state_) {
    case State::path_start:
        if (special()) {
            state_ = State::path;
            if (c != U'/' && c != U'\\') reprocess();
        } else if (enter_query_or_fragment(c)) {
        } else if (c != eof) {
            state_ = State::path;
            if (c != U'/') reprocess();
        }
        return true;

    case State::path:
        if (c == eof || c == U'/' || (special() && c == U'\\') || c == U'?' || c == U'#') {
            const bool slash = c == U'/' || (special() && c == U'\\');
            auto& path = segments(url_);
            if (is_double_dot(buffer_)) {
                shorten_path(url_);
                // A closing dot segment leaves a trailing slash: "/a/b/.." becomes "/a/". When a
                // slash follows, the next segment supplies it.
                if (!slash) path.push_back("");
            } else if (is_single_dot(buffer_) && !slash) {
                path.push_back("");
            } else if (!is_single_dot(buffer_)) {
                if (url_.scheme == "file" && path.empty() && is_windows_drive_letter(buffer_)) {
                    // Only the first segment of a file path is treated as a drive, so "C|" is
                    // stored as "C:" and later checks need just that form.
                    buffer_[1] = ':';
                }
                path.push_back(buffer_);
            }
            buffer_.clear();
            enter_query_or_fragment(c);
        } else {
            append_percent_encoded(buffer_, c, EncodeSet::path);
        }
        return true;

    case State::opaque_path:
        if (enter_query_or_fragment(c)) {
        } else if (c != eof) {
            append_percent_encoded(std::get<std::string>(url_.path), c, EncodeSet::c0_control);
        }
        return true;

    case State::query:
        if (c == U'#') {
            url_.fragment = "";
            state_ = State::fragment;
        } else if (c != eof) {
            // The query was set when this state was entered, so the dereference holds. Special
            // schemes also encode the apostrophe.
            append_percent_encoded(*url_.query, c, special() ? EncodeSet::special_query : EncodeSet::query);
        }
        return true;

    case State::fragment:
        if (c != eof) append_percent_encoded(*url_.fragment, c, EncodeSet::fragment);
        return true;
    default: return false;
    }
}

}  // namespace

// `base` is used only during the call; the result holds its own copies of what it takes from it.
std::optional<Url> parse(std::string_view input, const Url* base) { return Parser(preprocess(input), base).run(); }

}  // namespace zarvo::url
