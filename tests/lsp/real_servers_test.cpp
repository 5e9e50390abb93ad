// Real language servers: R without its server package (a real crash) and basedpyright from npm.
#include "lsp_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace zarvo::lsp::testing {
namespace {

namespace fs = std::filesystem;

// Only the JSON body, with no Content-Length header. The id goes in as a bare number, so
// initialize_message(1) holds "id":1 and needs no escaping.
std::string initialize_message(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}})";
}

TEST(RealServers, RWithoutLanguageserverCrashesAndIsReported) {
    if (!fs::exists("/usr/bin/R")) GTEST_SKIP() << "R is not installed (Debian r-base-core)";
    // The R one-liner exits with 0 when the package loads and 1 when it does not, so a zero status
    // means there would be no crash to observe.
    if (std::system(
            "/usr/bin/Rscript -e 'quit(status = if (requireNamespace(\"languageserver\", quietly = TRUE)) 0 else 1)' "
            ">/dev/null 2>&1") == 0) {
        GTEST_SKIP() << "the languageserver package is installed, so R does not crash";
    }
    Harness h;
    LspAcquireRequest request;
    request.language = "r";
    request.root_uri = "file:///w";
    auto info = h.acquire(request);
    EXPECT_EQ(info.spec_id, "r-languageserver");
    EXPECT_EQ(info.resolution_source, LspResolutionSource::path);
    // The exit is reported some time after acquire returns; without this wait, at(0) below could
    // throw on an empty list.
    ASSERT_TRUE(h.host.wait_until([&] { return !h.host.stops_of(info.server_id).empty(); }));
    auto stop = h.host.stops_of(info.server_id).at(0);
    EXPECT_EQ(stop.at("reason").as_string(), "server process exited");
    // Nothing here called release or stop, so the end of the server counts as unexpected.
    EXPECT_TRUE(stop.at("unexpected").as_bool());
    EXPECT_TRUE(h.manager.list().empty());
}

// npm installs the server once into the build tree; without the registry the test is skipped.
std::optional<fs::path> npm_basedpyright() {
    const char* build = std::getenv("ZARVO_BINARY_DIR");
    // The folder has a fixed name outside the harness directory, so an installed server outlives
    // the test and a later run takes the early return below.
    const fs::path prefix = fs::path(build ? build : fs::temp_directory_path().string()) / "test-npm-basedpyright";
    const fs::path server = prefix / "node_modules" / ".bin" / "basedpyright-langserver";
    if (fs::exists(server)) return server;
    fs::create_directories(prefix);
    // The cd comes first so that the prefix and install.log land in this folder; timeout ends a
    // hanging install after 300 seconds with a nonzero status.
    const std::string command = "cd '" + prefix.string() + "' && npm_config_cache='" + (prefix / "cache").string() +
                                "' timeout 300 npm install --no-audit --no-fund --silent --prefix . basedpyright "
                                ">install.log 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(server)) return std::nullopt;
    return server;
}

TEST(RealServers, BasedpyrightFromAnEnvironmentAnswersInitialize) {
    auto server = npm_basedpyright();
    if (!server) GTEST_SKIP() << "npm could not install basedpyright (is the npm registry reachable?)";
    Harness h;
    const fs::path env = h.dir / "env";
    fs::create_directories(env / "bin");
    // The link puts the server where an environment lookup finds it. The command expected below is
    // the link's own path, so resolution must not replace it with the target.
    fs::create_symlink(*server, env / "bin" / "basedpyright-langserver");
    LspAcquireRequest request;
    request.language = "python";
    request.root_uri = "file://" + h.dir.string();
    request.root_path = h.dir.string();
    request.environment_path = env.string();
    request.environment_identity = env.string();
    auto info = h.acquire(request);
    EXPECT_EQ(info.resolution_source, LspResolutionSource::environment);
    EXPECT_EQ(info.command, (env / "bin" / "basedpyright-langserver").string());
    h.run(h.manager.send(info.server_id, initialize_message(1)));
    // Other messages may come before the answer, so the bodies received so far are searched again
    // at each new event.
    ASSERT_TRUE(h.host.wait_until([&] {
        for (const auto& body : h.host.messages_of(info.server_id)) {
            if (body.find("\"capabilities\"") != std::string::npos) return true;
        }
        return false;
    }));
    h.run(h.manager.stop(info.server_id));
    EXPECT_TRUE(h.manager.list().empty());
}

}  // namespace
}  // namespace zarvo::lsp::testing
