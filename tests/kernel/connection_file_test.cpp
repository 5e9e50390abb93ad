/*
 * Checks the file that tells a kernel and its clients which ports and key to use, from its exact
 * text to what is left after a failed write. The tests write a sample into a temporary directory,
 * read it back with our parser and with jupyter_client, and compare. Others feed the parser
 * damaged text, or run out of disk space in a child process and look at the directory afterwards.
 * Failures are compared as error kinds and texts.
 */
#include "kernel/launch/connection_info.hpp"
#include "kernel/types/errors.hpp"

#include "support/full_disk.hpp"
#include "test_support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace zarvo::kernel {
namespace {

ConnectionInfo sample_info() {
    ConnectionInfo info;
    info.shell_port = 50001;
    info.iopub_port = 50002;
    info.stdin_port = 50003;
    info.control_port = 50004;
    info.hb_port = 50005;
    info.key = "5f0e8d5c-3b7a-4c1e-9d2f-0a1b2c3d4e5f";
    info.kernel_name = "python3";
    return info;
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails for it too.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ConnectionFile, HasTheExactBytes) {
    // The layout is part of the check: members in this order, two spaces of indent and no newline
    // after the closing brace.
    EXPECT_EQ(connection_file_text(sample_info()),
              "{\n"
              "  \"ip\": \"127.0.0.1\",\n"
              "  \"transport\": \"tcp\",\n"
              "  \"shell_port\": 50001,\n"
              "  \"iopub_port\": 50002,\n"
              "  \"stdin_port\": 50003,\n"
              "  \"control_port\": 50004,\n"
              "  \"hb_port\": 50005,\n"
              "  \"key\": \"5f0e8d5c-3b7a-4c1e-9d2f-0a1b2c3d4e5f\",\n"
              "  \"signature_scheme\": \"hmac-sha256\",\n"
              "  \"kernel_name\": \"python3\"\n"
              "}");
}

TEST(ConnectionFile, IsCreatedPrivateAndNeverOverOrThroughAnExistingEntry) {
    testing::TempDir dir;
    const auto path = dir.path() / "kernel-a.json";
    write_connection_file(path, sample_info());
    EXPECT_EQ(read_all(path), connection_file_text(sample_info()));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits; 0600 lets only the owner read
    // and write, which matters because the file holds the signing key.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(read_connection_file(path), sample_info());

    // Even identical content is refused: an existing file is an error, not something to overwrite.
    EXPECT_EQ(testing::failure_of([&] { write_connection_file(path, sample_info()); }),
              (KernelError{KernelErrorKind::io, "Write connection file: File exists"}));
    const auto target = dir.path() / "elsewhere.json";
    const auto link = dir.path() / "kernel-link.json";
    // The link points to a file that does not exist. A write that followed it would create that
    // file, so its absence afterwards shows that the link was not followed.
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(testing::failure_of([&] { write_connection_file(link, sample_info()); }).kind, KernelErrorKind::io);
    EXPECT_FALSE(std::filesystem::exists(target));
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted to make the list
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConnectionFile, AFullDiskLeavesNoPartOfAFile) {
    struct Case {
        const char* name;
        bool earlier_file;
        // A function pointer lets the same steps run for the first write and for the replacement.
        void (*write)(const std::filesystem::path&, const ConnectionInfo&);
    };
    for (const Case c : {Case{"first write", false, write_connection_file},
                         Case{"relaunch's replacement", true, replace_connection_file}}) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto path = dir.path() / "kernel-a.json";
        ConnectionInfo earlier = sample_info();
        // A different port makes the earlier text distinguishable from the new one, so the check
        // can tell which of them survived.
        earlier.shell_port = 40001;
        if (c.earlier_file) write_connection_file(path, earlier);
        // The statement runs in a child process, so the limit on disk space ends with it, while
        // the parent can inspect the directory the child left behind.
        EXPECT_EXIT(
            {
                zarvo::testing::fill_disk_after(64);
                try {
                    c.write(path, sample_info());
                } catch (const KernelFailure& e) {
                    // The details go to stderr, where the death test matches them. It is
                    // unbuffered, so the text is out before _Exit, which may not flush streams. A
                    // write that unexpectedly succeeds ends with status 1 and fails the test.
                    std::fputs(e.error().details.c_str(), stderr);
                    std::_Exit(0);
                }
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(0), "^Write connection file: File too large$");
        if (c.earlier_file) {
            // Comparing the whole listing also catches a temporary file left beside the real one,
            // not only damage to the file itself.
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kernel-a.json"});
            EXPECT_EQ(read_all(path), connection_file_text(earlier));
        } else {
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
        }
    }
}

TEST(ConnectionFile, ParsesMembersInAnyOrderAndRefusesBrokenOnes) {
    // A null kernel name counts as absent, and the unknown member `extra` is ignored.
    const std::string reordered = R"({"kernel_name": null, "hb_port": 5, "key": "k", "extra": [1],
        "control_port": 4, "stdin_port": 3, "iopub_port": 2, "shell_port": 1, "signature_scheme": "hmac-sha256",
        "transport": "ipc", "ip": "/tmp/k"})";
    ConnectionInfo info = parse_connection_info(reordered);
    EXPECT_EQ(info.transport, Transport::ipc);
    EXPECT_EQ(info.shell_port, 1);
    EXPECT_EQ(info.hb_port, 5);
    EXPECT_FALSE(info.kernel_name.has_value());
    EXPECT_EQ(channel_endpoint(info, info.shell_port), "ipc:///tmp/k-1");
    EXPECT_EQ(channel_endpoint(sample_info(), 50001), "tcp://127.0.0.1:50001");

    // Both helpers start from a valid text and damage one member, so each error can only come from
    // that member.
    auto text_without = [&](const std::string& key) {
        boost::json::object object = boost::json::parse(connection_file_text(sample_info())).as_object();
        object.erase(key);
        return boost::json::serialize(object);
    };
    auto text_with = [&](const std::string& key, boost::json::value value) {
        boost::json::object object = boost::json::parse(connection_file_text(sample_info())).as_object();
        object[key] = std::move(value);
        return boost::json::serialize(object);
    };
    // 65536 is one more than the largest 16-bit port and -1 is below the smallest, so the range is
    // tested at both ends.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"{", "Parse connection info: "},
        {"[]", "Parse connection info: expected a JSON object"},
        {text_without("key"), "Parse connection info: missing field `key`"},
        {text_without("hb_port"), "Parse connection info: missing field `hb_port`"},
        {text_with("transport", "udp"), "Parse connection info: unknown transport `udp`"},
        {text_with("shell_port", 65536), "Parse connection info: field `shell_port` is not a 16-bit port"},
        {text_with("iopub_port", -1), "Parse connection info: field `iopub_port` is not a 16-bit port"},
        {text_with("ip", 1), "Parse connection info: field `ip` is not a string"},
    };
    for (const auto& [text, expected] : broken) {
        KernelError error = testing::failure_of([&] { parse_connection_info(text); });
        EXPECT_EQ(error.kind, KernelErrorKind::protocol) << text;
        // Only the beginning has to match, because for the unfinished `{` the rest of the message
        // is not fixed here.
        EXPECT_EQ(error.details.rfind(expected, 0), 0u) << error.details;
    }
    // The kernel name is the one member whose absence is tested as allowed.
    EXPECT_NO_THROW(parse_connection_info(text_without("kernel_name")));
}

TEST(ConnectionFile, ReadingFailsAsIoForMissingOrNonUtf8Files) {
    testing::TempDir dir;
    EXPECT_EQ(testing::failure_of([&] { read_connection_file(dir.path() / "absent.json"); }),
              (KernelError{KernelErrorKind::io, "Read connection file: No such file or directory"}));
    const auto binary = dir.path() / "binary.json";
    // The byte 0xff never occurs in valid UTF-8. The failure is expected as an io error, not as
    // the protocol error that broken JSON gives.
    std::ofstream(binary) << "{\"ip\": \"\xff\"}";
    EXPECT_EQ(testing::failure_of([&] { read_connection_file(binary); }).kind, KernelErrorKind::io);
}

// jupyter_client must find the same channels and key in our file.
TEST(ConnectionFile, JupyterClientReadsOurFile) {
    testing::TempDir dir;
    const auto path = dir.path() / "kernel-x.json";
    write_connection_file(path, sample_info());
    std::string out = testing::run_python(dir.path(), R"(
import json, sys
from jupyter_client import BlockingKernelClient
c = BlockingKernelClient()
c.load_connection_file(sys.argv[1])
print(json.dumps({"ip": c.ip, "transport": c.transport, "ports": [c.shell_port, c.iopub_port, c.stdin_port,
    c.control_port, c.hb_port], "key": c.session.key.decode(), "scheme": c.session.signature_scheme,
    "shell": c._make_url("shell")}))
)",
                                          {path.string()});
    // Both sides are parsed before they are compared, so spacing in Python's output does not
    // matter.
    EXPECT_EQ(boost::json::parse(out), boost::json::parse(R"({"ip": "127.0.0.1", "transport": "tcp",
        "ports": [50001, 50002, 50003, 50004, 50005], "key": "5f0e8d5c-3b7a-4c1e-9d2f-0a1b2c3d4e5f",
        "scheme": "hmac-sha256", "shell": "tcp://127.0.0.1:50001"})"));
}

}  // namespace
}  // namespace zarvo::kernel
