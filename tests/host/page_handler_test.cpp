/*
 * Checks the two ways a request is answered: from the assets built into the program, where an
 * unknown path still gets the page, and from the disk, where a scope, the file's kind and the
 * asked ranges decide the status and the bytes. The disk tests share a fixture that builds a fresh
 * folder for each test and turns its paths into request targets. Large files are sparse with a few
 * marked bytes, so a lost or shifted piece shows up as a mark missing or at the wrong offset. An
 * answer carries its bytes either in its body or as an open file, and the tests read both through
 * one helper.
 */
#include "assets/embedded_assets.hpp"
#include "host/page_handler.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>

namespace {

namespace fs = std::filesystem;
using zarvo::host::FsScope;
using zarvo::host::HttpResponse;

// Gives the first header whose name matches exactly, case included. A missing header comes back as
// an empty string, which the range table relies on: its rows with an empty `content_range` expect
// no such header.
std::string header(const HttpResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return {};
}

// What the host sends of an answer: its body, or the file it carries read to its end.
std::string delivered(HttpResponse& response) {
    if (!response.file) return response.body;
    std::string out;
    char piece[1 << 16];
    // Reading moves the descriptor's own position, so a file can be delivered once only; a second
    // call on the same answer would give nothing. A read error ends the loop like the end of the
    // file does, and the caller's comparison then sees too few bytes.
    ssize_t n = 0;
    while ((n = ::read(response.file->fd.get(), piece, sizeof piece)) > 0)
        out.append(piece, static_cast<std::size_t>(n));
    return out;
}

// A sparse file of `size` bytes, zero but for `marks`.
void write_marked(const fs::path& path, std::uint64_t size, const std::map<std::uint64_t, char>& marks) {
    // The map yields its marks in ascending order, and seeking past the end leaves a gap that
    // reads as zeros. Each mark must lie below `size`, or the resize would cut it off.
    std::ofstream out(path, std::ios::binary);
    for (const auto& [at, mark] : marks) {
        out.seekp(static_cast<std::streamoff>(at));
        out.put(mark);
    }
    // Closing writes out the buffered marks before the length is set; the resize then adds zeros
    // up to `size`.
    out.close();
    fs::resize_file(path, size);
}

std::string page_bytes() { return zarvo::assets::get("/index.html").bytes; }

TEST(PageHandler, RoutesEveryRequestToAFileOrThePage) {
    const std::string page = page_bytes();
    // Each row below compares a body with this page, so an empty page would let empty answers
    // pass.
    ASSERT_FALSE(page.empty());
    struct Case {
        const char* target;
        bool gives_page;
    } cases[] = {
        {"/", true},
        {"", true},
        {"/index.html", true},
        {"/index.html?x=1", true},
        {"/index.html#top", true},
        {"/index.html/", true},
        {"/%69ndex.html", true},
        {"/index", true},
        {"/notebooks/route", true},
        {"/no/such/file.js", true},
    };
    // A path that names no asset gets status 200 and the page, not 404, and the type follows what
    // is sent: "/no/such/file.js" is answered as "text/html". "%69" is an escaped "i", so that row
    // asks for "/index.html".
    for (const auto& c : cases) {
        HttpResponse response = zarvo::host::serve_page(c.target);
        EXPECT_EQ(response.status, 200) << c.target;
        EXPECT_EQ(response.content_type, "text/html") << c.target;
        EXPECT_EQ(response.body, page) << c.target;
        EXPECT_NE(header(response, "Content-Security-Policy").find("object-src 'none'"), std::string::npos);
    }
    // Goes through the assets actually built in, so a new one is covered without a new row. The
    // expected body is the entry after decoding, not as it is stored.
    for (const auto& entry : zarvo::assets::entries()) {
        HttpResponse response = zarvo::host::serve_page(entry.path);
        EXPECT_EQ(response.body, *zarvo::assets::decode(entry)) << entry.path;
        if (entry.path.ends_with(".js")) {
            EXPECT_EQ(response.content_type, "text/javascript");
        }
        if (entry.path.ends_with(".css")) {
            EXPECT_EQ(response.content_type, "text/css");
        }
        if (entry.path.ends_with(".svg")) {
            EXPECT_EQ(response.content_type, "image/svg+xml");
        }
        if (entry.path.ends_with(".woff2")) {
            EXPECT_EQ(response.content_type, "application/font-woff");
        }
        // This header tells the browser not to guess a type from the bytes, so a wrong type above
        // would keep a script or a style sheet from being used.
        EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    }
}

TEST(PageHandler, ThePolicyNamesEveryScriptDigest) {
    std::string policy = zarvo::host::page_security_policy("ws://127.0.0.1:1");
    // The browser runs an inline script under such a policy only when its digest is listed, so one
    // left out would silently stop that script.
    for (const auto& hash : zarvo::assets::script_hashes()) EXPECT_NE(policy.find(hash.text), std::string::npos);
    // The address given to `page_security_policy` must come out as the last source of this
    // directive; the closing semicolon in the expected text pins that.
    EXPECT_NE(policy.find("connect-src 'self' asset: ws://127.0.0.1:1;"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    // Frames: the embedded video player's origin and nothing else.
    EXPECT_NE(policy.find("; frame-src https://www.youtube-nocookie.com;"), std::string::npos);
}

TEST(ContentTypes, SignatureFirstThenExtension) {
    struct Case {
        const char* path;
        // A string with its own length, since the font signature in the ".ttf" row begins with a
        // zero byte and a plain C string would end there. That row passes its length, 6, for the
        // same reason.
        std::string bytes;
        const char* type;
    } cases[] = {
        {"/a.png", "\x89PNG\r\n\x1a\nrest", "image/png"},
        {"/a.txt", "\x89PNG\r\n\x1a\nrest", "image/png"},  // the bytes win
        {"/f.woff2", "wOF2....", "application/font-woff"},
        {"/f.woff", "wOFF....", "application/font-woff"},
        {"/f.ttf", std::string("\0\1\0\0\0\x10", 6), "application/font-sfnt"},
        {"/x.svg", "<svg/>", "image/svg+xml"},
        {"/page", "  <!DOCTYPE html><html>", "text/html"},
        {"/s.css", "body{}", "text/css"},
        {"/m.mjs", "export {}", "text/javascript"},
        {"/d.json", "{}", "application/json"},
        {"/d.csv", "a,b", "text/csv"},
        {"/n.txt", "plain", "text/plain"},
        {"/noext", "plain", "application/octet-stream"},
        {"/x.unknownext", "plain", "application/octet-stream"},
    };
    // The name decides only when the bytes do not: "plain" is "text/plain" under ".txt" but
    // "application/octet-stream" with no extension or an unknown one, while the HTML row has no
    // extension and is known by its doctype, even after leading spaces.
    for (const auto& c : cases) EXPECT_EQ(zarvo::host::content_type_for(c.path, c.bytes), c.type) << c.path;
}

class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder; what
        // an earlier run with the same id left behind is removed first.
        root_ = fs::temp_directory_path() / ("zarvo-assets-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / ".hidden");
        fs::create_directories(root_ / "with space");
        std::ofstream(root_ / "with space" / "digits.txt") << "0123456789";
        std::ofstream(root_ / ".hidden" / "x.txt") << "x";
        // `canonical` fails on a path that does not exist, so it comes after the folders are made.
        // From here on `root_` holds no symbolic links, even if the system's temporary folder is
        // reached through one.
        root_ = fs::canonical(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Escapes the whole path as one component, its slashes too: "/tmp/a b" becomes
    // "/%2Ftmp%2Fa%20b".
    std::string url_of(const fs::path& path) {
        std::string out = "/";
        // Unsigned, because `isalnum` is undefined for negative values and a byte above 127 must
        // print as two hex digits.
        for (unsigned char c : path.string()) {
            if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
                out += static_cast<char>(c);
            } else {
                // Room for the percent sign, two digits and the closing zero.
                char buffer[4];
                std::snprintf(buffer, sizeof buffer, "%%%02X", c);
                out += buffer;
            }
        }
        return out;
    }

    fs::path root_;
    // Even with this wide pattern, the file under ".hidden" is expected to be refused with 403.
    FsScope scope_{{"**"}, {}};
};

TEST_F(LocalFiles, StatusesAndRanges) {
    const std::string digits = url_of(root_ / "with space" / "digits.txt");
    // The file has ten bytes, at offsets 0 to 9. "bytes=-3" means the last three, so it starts at
    // 10 - 3 = 7; "bytes=8-100" is cut to end at 9; "bytes=10-12" starts past the last byte and
    // gets 416 with only the size. A folder counts as missing, 404, while a path that climbs out
    // through ".." is refused, 403.
    struct Case {
        std::string target;
        std::optional<std::string> range;
        int status;
        std::string body;
        std::string content_range;
    } cases[] = {
        {digits, std::nullopt, 200, "0123456789", ""},
        {digits, "bytes=2-4", 206, "234", "bytes 2-4/10"},
        {digits, "bytes=7-", 206, "789", "bytes 7-9/10"},
        {digits, "bytes=-3", 206, "789", "bytes 7-9/10"},
        {digits, "bytes=8-100", 206, "89", "bytes 8-9/10"},
        {digits, "bytes=10-12", 416, "", "bytes */10"},
        {digits, "bytes=5-2", 200, "0123456789", ""},  // not a valid range set: the whole file
        {url_of(root_ / "missing.png"), std::nullopt, 404, "", ""},
        {url_of(root_ / "with space"), std::nullopt, 404, "", ""},
        {url_of(root_ / ".hidden" / "x.txt"), std::nullopt, 403, "", ""},
        {url_of(root_ / "with space" / ".." / ".." / "etc"), std::nullopt, 403, "", ""},
    };
    for (const auto& c : cases) {
        HttpResponse response = zarvo::host::serve_local_file(scope_, c.target, c.range);
        EXPECT_EQ(response.status, c.status) << c.target << " " << c.range.value_or("");
        // Only the status and the range header are checked for refusals, not their body.
        if (c.status < 300) {
            EXPECT_EQ(delivered(response), c.body) << c.target;
        }
        EXPECT_EQ(header(response, "Content-Range"), c.content_range) << c.range.value_or("");
    }
}

TEST_F(LocalFiles, SeveralRangesComeAsMultipart) {
    HttpResponse response =
        zarvo::host::serve_local_file(scope_, url_of(root_ / "with space" / "digits.txt"), "bytes=0-1, 5-6");
    EXPECT_EQ(response.status, 206);
    ASSERT_TRUE(response.content_type.starts_with("multipart/byteranges; boundary="));
    // The boundary is the server's choice, so the expected body is built from the one it
    // announced.
    std::string boundary = response.content_type.substr(response.content_type.find('=') + 1);
    EXPECT_EQ(response.body,
              "--" + boundary + "\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n--" +
                  boundary + "\r\nContent-Type: text/plain\r\nContent-Range: bytes 5-6/10\r\n\r\n56\r\n--" + boundary +
                  "--\r\n");
}

// A media element asks for "the rest" of a file; a large file comes in bounded parts whose
// "Content-Range" names what was sent, and asking again from where a part ended gives the rest.
TEST_F(LocalFiles, ALargeFileComesInBoundedPartsThatAddUpToIt) {
    const fs::path big = root_ / "film.mp4";
    const std::uint64_t size = 96ull << 20;
    // The middle mark lies inside the file, away from any multiple of 16 MiB, and the last is the
    // final byte, so a walk that stops one byte early loses it.
    const std::map<std::uint64_t, char> marks = {{0, 'a'}, {(40ull << 20) + 3, 'b'}, {size - 1, 'z'}};
    write_marked(big, size, marks);
    ASSERT_EQ(fs::file_size(big), size);
    const std::uint64_t bound = 16ull << 20;  // far above a media player's step, far below the file

    // Each way of asking for much of the file is answered with one bounded part from its start.
    struct Case {
        // The third row asks for the last `size - 5` bytes, which start at offset 5. The last row
        // asks for two ranges, yet expects a plain single part from the first one's start rather
        // than the multipart form a small file gets.
        std::string range;
        std::uint64_t first;
    } cases[] = {
        {"bytes=0-", 0},
        {"bytes=0-" + std::to_string(size - 1), 0},
        {"bytes=-" + std::to_string(size - 5), 5},
        {"bytes=0-1, 10-" + std::to_string(size - 1), 0},
    };
    for (const auto& c : cases) {
        HttpResponse part = zarvo::host::serve_local_file(scope_, url_of(big), c.range);
        ASSERT_EQ(part.status, 206) << c.range;
        // The end offset below is the length minus one, which would wrap round for an empty body.
        ASSERT_FALSE(part.body.empty()) << c.range;
        EXPECT_LE(part.body.size(), bound) << c.range;
        EXPECT_EQ(header(part, "Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                     std::to_string(c.first + part.body.size() - 1) + "/" +
                                                     std::to_string(size))
            << c.range;
    }

    // Each request starts where the last part ended, by the length that came and not by the bound,
    // so the server may choose its part size. The check for an empty part also keeps this loop
    // from running forever.
    std::uint64_t next = 0;
    std::map<std::uint64_t, char> seen;
    while (next < size) {
        HttpResponse part = zarvo::host::serve_local_file(scope_, url_of(big), "bytes=" + std::to_string(next) + "-");
        ASSERT_EQ(part.status, 206);
        ASSERT_FALSE(part.body.empty());
        ASSERT_LE(part.body.size(), bound);
        ASSERT_EQ(header(part, "Content-Range"), "bytes " + std::to_string(next) + "-" +
                                                     std::to_string(next + part.body.size() - 1) + "/" +
                                                     std::to_string(size));
        for (std::size_t i = 0; i < part.body.size(); ++i) {
            // Stored by offset in the whole file, so `seen` equals `marks` only if each part held
            // the bytes its header named.
            if (part.body[i] != 0) seen[next + i] = part.body[i];
        }
        next += part.body.size();
    }
    EXPECT_EQ(next, size);
    EXPECT_EQ(seen, marks);
}

// Asked for without a range, a file of any size is answered whole, but as the file itself for the
// host to send piece by piece: nothing of it is read into the answer.
TEST_F(LocalFiles, AWholeFileIsSentFromTheDiskInPieces) {
    const fs::path big = root_ / "data.bin";
    // The odd 5 bytes keep the size from being a multiple of the 64 KiB piece that `delivered`
    // reads, so the last read is a short one.
    const std::uint64_t size = (96ull << 20) + 5;
    const std::map<std::uint64_t, char> marks = {{1, 'a'}, {(64ull << 20) + 7, 'b'}, {size - 1, 'z'}};
    write_marked(big, size, marks);

    HttpResponse response = zarvo::host::serve_local_file(scope_, url_of(big), std::nullopt);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "application/octet-stream");
    EXPECT_EQ(header(response, "Accept-Ranges"), "bytes");
    EXPECT_TRUE(response.body.empty());
    // Must hold before the file's size is read and before `delivered` takes its bytes from the
    // descriptor.
    ASSERT_TRUE(response.file.has_value());
    EXPECT_EQ(response.file->size, size);

    const std::string bytes = delivered(response);
    EXPECT_EQ(bytes.size(), size);
    std::map<std::uint64_t, char> seen;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) seen[i] = bytes[i];
    }
    EXPECT_EQ(seen, marks);
}

// The window answers on its only thread: a named pipe in the folder, clicked in the tree, must be
// refused at once rather than wait for a writer that may never come.
TEST_F(LocalFiles, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    const fs::path pipe = root_ / "pic.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Asked both without and with a range, since one is normally answered with an open file and
    // the other with bytes read into the body.
    for (std::optional<std::string> range : {std::optional<std::string>(), std::optional<std::string>("bytes=0-")}) {
        // Opening a pipe for reading waits until someone opens it for writing, so the request runs
        // on a thread of its own and the test can give up on it.
        auto answer =
            std::async(std::launch::async, [&] { return zarvo::host::serve_local_file(scope_, url_of(pipe), range); });
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Meeting the blocked open lets it end, so the failure is reported rather than hung.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            answer.wait();
            if (writer >= 0) ::close(writer);
            FAIL() << "the request waited for a writer to the pipe";
        }
        HttpResponse response = answer.get();
        // Neither 404 nor 403: the pipe exists and lies within the scope, but it is not a file
        // that can be served.
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.body, "");
    }
}

}  // namespace
