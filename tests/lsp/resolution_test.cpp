/*
 * Checks how a request for a language becomes the command of one server, which session key that
 * command gets, and which extensions are registered. The resolution cases lay out small files in a
 * temporary directory, pass its parts to resolve_server as data directory, environment and search
 * path, and compare the whole result or the LspError thrown. They call the resolver directly,
 * without a manager or a runtime. The session key and registry cases need no files.
 */
#include "languages/registry.hpp"
#include "lsp/resolution.hpp"
#include "wire/uuid.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zarvo::lsp {
namespace {

namespace fs = std::filesystem;

// Each test gets its own randomly named directory, so runs side by side do not meet. Some tests
// empty it between rounds, which works because touch creates the parent folders again.
class Resolution : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zarvo-resolve-" + wire::random_uuid());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes a plain file without setting execute permission, so the cases expect a regular file
    // at the right place to be enough for the resolver.
    fs::path touch(const fs::path& relative) {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        return path;
    }
    LspAcquireRequest request(std::string language, std::optional<std::string> environment = std::nullopt) {
        LspAcquireRequest r;
        r.language = std::move(language);
        r.root_uri = "file:///w";
        r.environment_path = std::move(environment);
        return r;
    }
    // The data directory is fixed at "data" below dir_, which is why managed servers are laid out
    // under data/language-servers. The default search path is empty, so a test that relies on PATH
    // must pass one.
    LspServerResolution resolve(const LspAcquireRequest& r, const LspSettings& settings = {}, std::string path = "") {
        return resolve_server(dir_ / "data", r, settings, path);
    }
    // Returns the error for comparison. When resolution succeeds instead, the test is marked
    // failed but goes on with a default LspError; exceptions of another type pass through.
    LspError failure(const LspAcquireRequest& r, const LspSettings& settings = {}, std::string path = "") {
        try {
            resolve(r, settings, path);
        } catch (const LspError& e) {
            return e;
        }
        ADD_FAILURE() << "resolved";
        return {};
    }

    fs::path dir_;
};

// A launcher beside the mark of an install under way is what a pip cut short leaves behind: the
// server it would run is half installed, so the environment's serves instead. A launcher alone (an
// install finished, also one made before the mark existed) is the managed server.
TEST_F(Resolution, AManagedServerWhoseInstallFinishedWinsOverEnvironmentAndPath) {
    // All three candidates exist in both rounds and only the mark differs, so the change of winner
    // comes from the mark alone.
    for (bool finished : {true, false}) {
        fs::remove_all(dir_);
        const auto managed = touch("data/language-servers/python-venv/bin/basedpyright-langserver");
        if (!finished) touch("data/language-servers/python-venv/basedpyright.installing");
        const auto environment = touch("env/bin/basedpyright-langserver");
        touch("path/basedpyright-langserver");
        auto r = resolve(request("python", (dir_ / "env").string()), {}, (dir_ / "path").string());
        if (finished) {
            EXPECT_EQ(r, (LspServerResolution{
                             "basedpyright", "python", managed.string(), {"--stdio"}, LspResolutionSource::managed}));
        } else {
            EXPECT_EQ(
                r, (LspServerResolution{
                       "basedpyright", "python", environment.string(), {"--stdio"}, LspResolutionSource::environment}));
        }
    }
}

TEST_F(Resolution, EnvironmentLayoutsThenPathThenNothing) {
    // Each round holds a single file, so the table shows that every one of these places is
    // searched, not which wins when several have the server.
    struct Case {
        const char* file;
        bool in_path;
        LspResolutionSource source;
    };
    const Case cases[] = {
        {"env/bin/basedpyright-langserver", false, LspResolutionSource::environment},
        {"env/Scripts/basedpyright-langserver.exe", false, LspResolutionSource::environment},
        {"env/Library/bin/basedpyright-langserver", false, LspResolutionSource::environment},
        {"env/basedpyright-langserver.exe", false, LspResolutionSource::environment},
        {"path/basedpyright-langserver", true, LspResolutionSource::path},
    };
    for (const auto& c : cases) {
        // Without this, the env/bin file of the first round would still answer in the later ones.
        fs::remove_all(dir_);
        const auto file = touch(c.file);
        auto r = resolve(request("python", (dir_ / "env").string()), {}, (dir_ / "path").string());
        EXPECT_EQ(r.executable, file.string()) << c.file;
        EXPECT_EQ(r.source, c.source) << c.file;
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "env" / "bin" / "basedpyright-langserver");  // a directory does not count
    EXPECT_EQ(failure(request("python", (dir_ / "env").string())),
              (LspError{LspErrorKind::unavailable,
                        "no python language server found; install basedpyright-langserver or configure an override"}));
}

TEST_F(Resolution, LanguagesMatchExactly) {
    EXPECT_EQ(failure(request("rust")),
              (LspError{LspErrorKind::unavailable, "no language-server specs registered for rust"}));
    EXPECT_EQ(failure(request("Python")),
              (LspError{LspErrorKind::unavailable, "no language-server specs registered for Python"}));
    touch("path/R");
    auto r = resolve(request("r"), {}, (dir_ / "path").string());
    EXPECT_EQ(r.spec_id, "r-languageserver");
    EXPECT_EQ(r.args, (std::vector<std::string>{"--no-echo", "-e", "languageserver::run()"}));
}

// Both servers stay on the search path throughout, so each failure below shows that a missing
// override is an error even when a usable server is at hand.
TEST_F(Resolution, OverridesComeFirstAndNeverFallBack) {
    touch("path/basedpyright-langserver");
    const auto pylsp = touch("path/pylsp");
    LspSettings settings;
    settings.languages.insert_or_assign("python", LspCommandOverride{"pylsp", {"-v"}});
    const std::string path = (dir_ / "path").string();

    auto from_settings = resolve(request("python"), settings, path);
    EXPECT_EQ(from_settings, (LspServerResolution{
                                 "python-override", "python", pylsp.string(), {"-v"}, LspResolutionSource::override_}));

    // The request's own override is tried while the settings still name pylsp, so getting the
    // script back shows that the request wins.
    auto own = request("python");
    const auto script = touch("tools/serve");
    own.command_override = LspCommandOverride{script.string(), {}};
    EXPECT_EQ(resolve(own, settings, path).executable, script.string());

    own.command_override = LspCommandOverride{(dir_ / "tools/missing").string(), {}};
    EXPECT_EQ(
        failure(own, settings, path),
        (LspError{LspErrorKind::unavailable, "override executable not found: " + (dir_ / "tools/missing").string()}));
    own.command_override = LspCommandOverride{"not-on-path", {}};
    EXPECT_EQ(failure(own, settings, path),
              (LspError{LspErrorKind::unavailable, "override executable not found: not-on-path"}));
}

// The server starts in its workspace; a relative override is named from our directory, where it was
// found, so the file started is that one.
TEST_F(Resolution, ARelativeOverrideIsNamedFromOurDirectory) {
    const auto script = touch("ours/tools/serve");
    // Built before the directory changes, so it remembers the old one. It goes back even when the
    // test leaves early, and before TearDown removes the tree the process would otherwise still be
    // in.
    struct Restore {
        fs::path before = fs::current_path();
        ~Restore() { fs::current_path(before); }
    } restore;
    fs::current_path(dir_ / "ours");
    auto r = request("python");
    r.root_path = (dir_ / "work").string();
    r.command_override = LspCommandOverride{"tools/serve", {}};
    // Compared as files: our directory may be reached through a link that the working directory resolves.
    const fs::path executable = resolve(r).executable;
    EXPECT_TRUE(executable.is_absolute()) << executable;
    EXPECT_TRUE(fs::equivalent(executable, script)) << executable;
    LspSettings settings;
    settings.languages.insert_or_assign("python", LspCommandOverride{"tools/serve", {}});
    EXPECT_EQ(resolve(request("python"), settings).executable, executable.string());
}

// The same name exists in both places, so only the search order decides between them.
TEST_F(Resolution, BareOverrideIsLookedUpInTheEnvironmentFirst) {
    const auto in_env = touch("env/bin/pylsp");
    touch("path/pylsp");
    auto r = request("python", (dir_ / "env").string());
    r.command_override = LspCommandOverride{"pylsp", {}};
    EXPECT_EQ(resolve(r, {}, (dir_ / "path").string()).executable, in_env.string());
}

// Servers are shared only where they would be the same server: arguments that differ, even only
// in how they split, make another key.
TEST(SessionKey, ArgumentsTellServersApart) {
    LspAcquireRequest request;
    request.root_uri = "file:///w";
    request.environment_identity = "/envs/a";
    auto key = [&](std::vector<std::string> args) {
        return make_session_key(
            {"python-override", "python", "/bin/pylsp", std::move(args), LspResolutionSource::override_}, request);
    };
    // Pins the key's layout: spec id, root, environment identity, executable, then the arguments
    // as a JSON array. The language and the source are not part of it.
    EXPECT_EQ(key({}), "python-override|file:///w|/envs/a|/bin/pylsp|[]");
    EXPECT_EQ(key({"-v", "a|b"}), key({"-v", "a|b"}));
    // Lists that a plain join would confuse: {"-v", "a"} and {"-v a"} match when joined with
    // spaces, {"a|b"} and {"a", "b"} when joined with bars, and {} and {""} in both. As JSON the
    // last two are [] and [""].
    const std::vector<std::vector<std::string>> different = {{},       {""},    {"-v"},    {"-v", "a"},
                                                             {"-v a"}, {"a|b"}, {"a", "b"}};
    for (std::size_t i = 0; i < different.size(); ++i) {
        // Starting at i + 1 compares each pair once and no list with itself: 21 pairs for the 7
        // lists.
        for (std::size_t j = i + 1; j < different.size(); ++j) {
            EXPECT_NE(key(different[i]), key(different[j])) << i << " " << j;
        }
    }
}

TEST(Extensions, RegistryOrderAndLookup) {
    auto all = languages::builtin_extensions();
    // An ASSERT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->id(), "basedpyright");
    EXPECT_EQ(all[1]->id(), "r-languageserver");
    EXPECT_EQ(all[2]->id(), "julia-languageserver");
    EXPECT_NE(languages::find_extension("basedpyright"), nullptr);
    // Ids match by exact case, and an unknown id gives a null pointer rather than an exception.
    EXPECT_EQ(languages::find_extension("Basedpyright"), nullptr);
    EXPECT_EQ(languages::find_extension("ruff"), nullptr);
}

}  // namespace
}  // namespace zarvo::lsp
