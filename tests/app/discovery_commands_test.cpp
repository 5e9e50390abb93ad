/*
 * Runs the discovery commands in a host process against a workspace that contains a freshly made
 * Python virtual environment. The fixture starts the session first, because the workspace lies
 * under the session's home, and then builds the environment with the system's python3. The tests
 * pass the workspace as a root, make sure the answer holds "ok" before reading it, and pick out
 * the environment by its prefix. The last test leaves the roots out and checks the error text
 * instead.
 */
#include "headless_session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;

// Returns the first match, or nullptr. The pointer leads into `items`, so the answer it came from
// must stay alive while it is used. An object without the key, or with a value that isn't a
// string, is passed over, but an item that isn't an object makes as_object throw.
const boost::json::object* find_by(const boost::json::array& items, std::string_view key, std::string_view value) {
    for (const auto& item : items) {
        const auto& object = item.as_object();
        const auto* field = object.if_contains(key);
        if (field && field->is_string() && field->as_string() == value) return &object;
    }
    return nullptr;
}

class DiscoveryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The PATH is spelled out so that what the host can find doesn't depend on the PATH of
        // whoever runs the tests.
        session_ = std::make_unique<HeadlessSession>(
            std::vector<std::string>{"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=", "PATH=/usr/bin:/bin"});
        workspace_ = session_->home() / "project";
        fs::create_directories(workspace_);
        // A copy, not a link, so the environment's interpreter is its own and not /usr/bin/python3.
        std::string make_venv = "/usr/bin/python3 -m venv --copies --system-site-packages --without-pip '" +
                                (workspace_ / ".venv").string() + "'";
        // std::system returns once the command has ended, so the environment is complete before a
        // test body runs. A fatal failure in SetUp also keeps the body from running against a
        // workspace without one.
        ASSERT_EQ(std::system(make_venv.c_str()), 0);
    }

    // A pointer because the session is started in SetUp, where its environment is put together,
    // and not when the fixture is constructed.
    std::unique_ptr<HeadlessSession> session_;
    fs::path workspace_;
};

TEST_F(DiscoveryCommands, WorkspaceVenvIsListedWithItsVersion) {
    // Arguments travel under camelCase keys: workspaceRoots here is workspace_roots in the command
    // registry.
    auto answer = session_->call("discover_environments", {{"workspaceRoots", boost::json::array{workspace_.string()}}},
                                 std::chrono::seconds(60));
    ASSERT_TRUE(answer.contains("ok")) << boost::json::serialize(answer);
    const auto* venv = find_by(answer.at("ok").as_array(), "prefix", (workspace_ / ".venv").string());
    ASSERT_NE(venv, nullptr) << boost::json::serialize(answer);
    EXPECT_EQ(venv->at("kind").as_string(), "virtualenv");
    // Only the type is checked, since the number follows from the python3 that made the
    // environment.
    EXPECT_TRUE(venv->at("version").is_string());
}

TEST_F(DiscoveryCommands, KernelsOfferTheRegisteredSpecAndOneSynthesizedForTheVenv) {
    auto answer =
        session_->call("discover_kernels_with_envs", {{"workspaceRoots", boost::json::array{workspace_.string()}}},
                       std::chrono::seconds(60));
    ASSERT_TRUE(answer.contains("ok")) << boost::json::serialize(answer);
    const auto& kernels = answer.at("ok").as_array();
    // Not every machine has this system-wide spec. Where it is missing, the test still checks the
    // synthesized kernel below.
    if (fs::exists("/usr/share/jupyter/kernels/python3/kernel.json")) {
        const auto* registered = find_by(kernels, "name", "python3");
        ASSERT_NE(registered, nullptr) << boost::json::serialize(answer);
        EXPECT_EQ(registered->at("source").as_string(), "registered");
    }
    // find_by looks at one top-level key, while here the source and the prefix nested in
    // "environment" must match on the same kernel, so the list is walked by hand.
    bool synthesized_for_venv = false;
    for (const auto& item : kernels) {
        const auto& kernel = item.as_object();
        const auto& environment = kernel.at("environment");
        // The is_object test has to come before as_object, which throws on a kernel whose
        // environment is something else, such as null.
        if (kernel.at("source").as_string() == "synthesized" && environment.is_object() &&
            environment.as_object().at("prefix").as_string() == (workspace_ / ".venv").string()) {
            synthesized_for_venv = true;
        }
    }
    EXPECT_TRUE(synthesized_for_venv) << boost::json::serialize(answer);
}

// The page shows the name an install registers under as the core gives it: the environment's own
// name (".venv" slugged), passed over for "-2" where another interpreter's kernel holds it.
TEST_F(DiscoveryCommands, EnvironmentsCarryTheNamesTheirKernelsAreRegisteredUnder) {
    // Takes the name the environment would get. Its argv starts /usr/bin/python3 while the
    // environment has an interpreter of its own, so the name counts as held by another and the
    // expected one becomes zarvo-python-venv-2.
    const fs::path spec = session_->home() / ".local/share/jupyter/kernels/zarvo-python-venv/kernel.json";
    fs::create_directories(spec.parent_path());
    // The unnamed stream closes at the end of the statement, so the spec is on disk before the
    // host is asked.
    std::ofstream(spec) << R"({"argv": ["/usr/bin/python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"]})";
    const boost::json::array roots{workspace_.string()};
    const std::string venv = (workspace_ / ".venv").string();
    // Compared as a whole object: "r" must be present and null, and no further key may appear.
    const boost::json::value expected = {{"python", "zarvo-python-venv-2"}, {"r", nullptr}};

    auto environments = session_->call("discover_environments", {{"workspaceRoots", roots}}, std::chrono::seconds(60));
    ASSERT_TRUE(environments.contains("ok")) << boost::json::serialize(environments);
    const auto* listed = find_by(environments.at("ok").as_array(), "prefix", venv);
    ASSERT_NE(listed, nullptr) << boost::json::serialize(environments);
    EXPECT_EQ(listed->at("kernel_names"), expected);
    EXPECT_EQ(listed->at("externally_managed"), false);

    auto kernels = session_->call("discover_kernels_with_envs", {{"workspaceRoots", roots}}, std::chrono::seconds(60));
    ASSERT_TRUE(kernels.contains("ok")) << boost::json::serialize(kernels);
    // More than one kernel may belong to the environment and each of them is checked. The flag
    // keeps the test from passing when the loop met none.
    bool seen = false;
    for (const auto& kernel : kernels.at("ok").as_array()) {
        const auto& environment = kernel.as_object().at("environment");
        if (!environment.is_object() || environment.as_object().at("prefix").as_string() != venv) continue;
        seen = true;
        EXPECT_EQ(environment.as_object().at("kernel_names"), expected);
    }
    EXPECT_TRUE(seen) << boost::json::serialize(kernels);
}

TEST_F(DiscoveryCommands, MissingRootsAreRefusedBeforeAnyWork) {
    auto answer = session_->call("discover_environments", {});
    // The text is compared in serialised form, hence the escaped quotes at both ends. It names the
    // key as the caller has to send it.
    EXPECT_EQ(boost::json::serialize(answer.at("err")),
              "\"invalid args `workspaceRoots` for command `discover_environments`: command discover_environments "
              "missing required key workspaceRoots\"");
}

}  // namespace
}  // namespace zarvo::testing
