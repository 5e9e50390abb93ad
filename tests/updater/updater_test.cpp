/*
 * Tests the replacement of an installed program, first through StagedFile alone and then through a
 * whole update from a local HTTPS server. Each test works on a temporary folder with a fake
 * program and afterwards checks both the program's content and the folder's listing, so leftover
 * files are noticed. Cases that limit or give up the process's abilities run in a child process.
 * The Flow fixture publishes a signed release, which the Updater finds with check() and installs
 * with download_and_install().
 */
#include "updater/staged_file.hpp"
#include "updater/updater.hpp"
#include "minisign_signer.hpp"
#include "update_server.hpp"
#include "support/full_disk.hpp"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zarvo::updater {
namespace {

namespace fs = std::filesystem;
using testing::MinisignSigner;
using testing::UpdateServer;

// A file that cannot be opened reads as an empty string, so a vanished program fails the
// comparisons.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A folder holding an installed program "zarvo" (mode 0755) and nothing else.
struct Installed {
    // `program` is built from `dir`, which is initialised first because it is declared first.
    Installed() : dir(zarvo::testing::make_temp_directory("zarvo-installed")), program(dir / "zarvo") {
        std::ofstream(program, std::ios::binary) << "old program";
        fs::permissions(program, fs::perms(0755));
    }
    ~Installed() {
        // One test takes away write permission, without which an ordinary user could not delete
        // the folder's content.
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // The order of a directory listing is unspecified, which does not matter as long as a
        // single name is expected.
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
    fs::path dir;
    fs::path program;
};

TEST(StagedFile, ReplacesTheProgramInOneRenameKeepingItsMode) {
    Installed installed;
    {
        // The inner block ends the object's life before the folder is examined, so the listing
        // also covers what its destructor does.
        StagedFile staged(installed.program);
        staged.write("new ");
        staged.write("program");
        // Data already written must not show in the program until replace_target() is called.
        EXPECT_EQ(read(installed.program), "old program");
        staged.replace_target();
    }
    EXPECT_EQ(read(installed.program), "new program");
    EXPECT_EQ(fs::status(installed.program).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(installed.entries(), std::vector<std::string>{"zarvo"});
}

TEST(StagedFile, AnAbandonedDownloadLeavesNothingBehind) {
    Installed installed;
    {
        StagedFile staged(installed.program);
        // Without replace_target() the destructor has to remove the partial file.
        staged.write("half");
    }
    EXPECT_EQ(read(installed.program), "old program");
    EXPECT_EQ(installed.entries(), std::vector<std::string>{"zarvo"});
}

TEST(StagedFile, AFullDiskDuringTheDownloadKeepsTheProgram) {
    Installed installed;
    // Runs in a child process, so the write limit set there does not affect later tests. Writing
    // 4096 bytes goes beyond the 1000 allowed. The child exits with 0 only if the expected kind of
    // exception came, and its message is matched against the pattern.
    EXPECT_EXIT(
        {
            zarvo::testing::fill_disk_after(1000);
            try {
                StagedFile staged(installed.program);
                staged.write(std::string(4096, 'n'));
                staged.replace_target();
            } catch (const std::runtime_error& e) {
                // stderr is unbuffered, so the text gets out although _Exit flushes nothing. By
                // now unwinding has destroyed `staged`, which is why the parent can check for
                // leftovers.
                std::fputs(e.what(), stderr);
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0),
        "^cannot replace the installed program: writing .*zarvo.update-.* failed: File too large$");
    EXPECT_EQ(read(installed.program), "old program");
    EXPECT_EQ(installed.entries(), std::vector<std::string>{"zarvo"});
}

/// In a child process, becomes an ordinary user when the test runs as the superuser, who may write
/// into any folder; exits with status 2 when that is refused.
void as_ordinary_user() {
    if (::geteuid() != 0) return;
    constexpr uid_t nobody = 65534;
    // The order matters: after setuid the process no longer has the right to change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) std::_Exit(2);
}

TEST(StagedFile, RefusesAFolderItCannotWrite) {
    // The kernel's own folders refuse new files even to the superuser.
    EXPECT_THROW(StagedFile("/proc/self/zarvo"), std::runtime_error);
    Installed installed;
    // Mode 0555 still lets other users enter and list the folder, so creating a file is what
    // fails. The destructor of `installed` restores the permissions.
    fs::permissions(installed.dir, fs::perms(0555));
    // A child process is needed because giving up superuser rights cannot be undone and would
    // carry over to the tests that follow.
    EXPECT_EXIT(
        {
            as_ordinary_user();
            try {
                StagedFile staged(installed.program);
            } catch (const std::runtime_error& e) {
                std::fputs(e.what(), stderr);
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "^cannot replace the installed program: no write access to .*zarvo-installed");
    EXPECT_EQ(read(installed.program), "old program");
    EXPECT_EQ(installed.entries(), std::vector<std::string>{"zarvo"});
}

// GoogleTest builds a new fixture for each test, so server, key pair and installed program are
// never shared between tests.
struct Flow : ::testing::Test {
    UpdateServer server;
    MinisignSigner signer;
    Installed installed;
    std::string release = [] {
        // With the ending below this makes 300011 bytes, meant to arrive in several pieces; the
        // different ending shows that the last piece was written too.
        std::string bytes(300000, 'n');
        bytes += "new program";
        return bytes;
    }();

    // The default version is older than the default one in publish(), so the two together yield an
    // offer.
    Updater updater(const std::string& version = "0.1.1") {
        return Updater(UpdaterConfig{{server.url("/updater/latest.json")},
                                     signer.public_key(),
                                     version,
                                     installed.program,
                                     HttpOptions{server.ca_file}});
    }
    // The signature is passed in separately from the release, so a test can publish one that does
    // not match.
    void publish(const std::string& signature, const std::string& version = "0.2.0") {
        server.put("zarvo-new", release);
        // Both processors get the same download, so the tests do not depend on which of the two
        // they run on.
        server.put("updater/latest.json", R"({"version":")" + version +
                                              R"(","notes":"Faster.","pub_date":"2024-05-01T12:00:00Z",
            "platforms":{)" + entry("linux-x86_64", signature) +
                                              "," + entry("linux-aarch64", signature) + "}}");
    }
    std::string entry(const std::string& key, const std::string& signature) {
        return R"(")" + key + R"(":{"url":")" + server.url("/zarvo-new") + R"(","signature":")" + signature + R"("})";
    }
};

TEST_F(Flow, OffersANewerVersionAndInstallsItWithProgress) {
    publish(signer.sign(release, true));
    Updater u = updater();
    auto offer = u.check();
    // ASSERT ends the test here, because the following lines dereference the offer.
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "0.2.0");
    EXPECT_EQ(offer->current_version, "0.1.1");
    EXPECT_EQ(offer->body, "Faster.");
    EXPECT_EQ(offer->date, "2024-05-01T12:00:00Z");

    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    std::vector<std::size_t> kinds;
    u.download_and_install(offer->rid, [&](const DownloadEvent& e) {
        // The indices record the order of events: 0 must come first and 2 last.
        kinds.push_back(e.index());
        if (auto* s = std::get_if<DownloadStarted>(&e)) announced = s->data.content_length;
        if (auto* p = std::get_if<DownloadProgress>(&e)) received += p->data.chunk_length;
    });
    EXPECT_EQ(kinds.front(), 0u);
    EXPECT_EQ(kinds.back(), 2u);
    // More than three events means at least two between the first and the last, so progress is
    // reported in pieces.
    EXPECT_GT(kinds.size(), 3u);
    // An empty optional differs from any number, so this also fails when no length was announced.
    EXPECT_EQ(announced, release.size());
    EXPECT_EQ(received, release.size());
    EXPECT_EQ(read(installed.program), release);
    EXPECT_EQ(installed.entries(), std::vector<std::string>{"zarvo"});
}

TEST_F(Flow, NoOfferWhenThePublishedVersionIsNotNewer) {
    // The same version, an older one, and a pre-release, which ranks below its own release:
    // 0.1.1-rc.1 precedes 0.1.1.
    for (const char* version : {"0.1.1", "0.1.0", "0.1.1-rc.1"}) {
        publish(signer.sign(release, false), version);
        EXPECT_FALSE(updater().check()) << version;
    }
}

TEST_F(Flow, ATamperedDownloadIsRefusedAndTheProgramKept) {
    // The signature is valid but covers one byte more than the server delivers, which to the
    // verifier looks the same as an altered download.
    publish(signer.sign(release + "x", false));
    Updater u = updater();
    auto offer = u.check();
    ASSERT_TRUE(offer);
    try {
        u.download_and_install(offer->rid, [](const DownloadEvent&) {});
        ADD_FAILURE() << "a tampered download was installed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the update's signature does not match the downloaded file");
    }
    EXPECT_EQ(read(installed.program), "old program");
    EXPECT_EQ(installed.entries(), std::vector<std::string>{"zarvo"});
}

TEST_F(Flow, TheCertificateIsChecked) {
    publish(signer.sign(release, false));
    // Without the test's authority the server's certificate leads to no trusted root.
    Updater u(UpdaterConfig{
        {server.url("/updater/latest.json")}, signer.public_key(), "0.1.1", installed.program, HttpOptions{}});
    try {
        u.check();
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const std::runtime_error& e) {
        // The same text as for a missing manifest in the next test: check() does not reveal which
        // of the two went wrong.
        EXPECT_EQ(std::string(e.what()), "Could not fetch a valid release JSON from the remote");
    }
}

TEST_F(Flow, AnEndpointWithoutAManifestFailsTheCheck) {
    // The authority is supplied here, so the connection succeeds and the absent file is what makes
    // the check fail.
    Updater u(UpdaterConfig{
        {server.url("/missing.json")}, signer.public_key(), "0.1.1", installed.program, HttpOptions{server.ca_file}});
    try {
        u.check();
        ADD_FAILURE() << "a missing manifest offered an update";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not fetch a valid release JSON from the remote");
    }
}

}  // namespace
}  // namespace zarvo::updater
