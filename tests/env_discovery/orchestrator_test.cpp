#include "env_discovery/commands.hpp"
#include "env_discovery/orchestrator.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/version_probe.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace zarvo::env_discovery;
using namespace discovery_test;

namespace {

RuntimeEnvironment env_at(std::string python_path, EnvironmentKind kind) {
    RuntimeEnvironment env;
    env.kind = kind;
    env.python_path = std::move(python_path);
    return env;
}

// A locator of the test's making: fixed findings, a failure, or a wait on a child that hangs.
class ScriptedLocator final : public EnvironmentLocator {
public:
    enum class Mode { finds, fails, hangs };
    ScriptedLocator(std::string name, Mode mode, std::string interpreter = {})
        : name_(std::move(name)), mode_(mode), interpreter_(std::move(interpreter)) {}
    std::string_view name() const override { return name_; }
    boost::asio::awaitable<bool> is_available(std::string) override { co_return true; }
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string) override {
        if (mode_ == Mode::fails) throw std::runtime_error("broken tool");
        std::vector<RuntimeEnvironment> found{env_at("/found/by/" + name_, EnvironmentKind::system)};
        if (mode_ == Mode::hangs) found[0].version = co_await probe_interpreter_version(interpreter_);
        co_return found;
    }

private:
    std::string name_;
    Mode mode_;
    std::string interpreter_;
};

}  // namespace

TEST(Orchestrator, PriorityOrderAndOneEnvironmentPerInterpreter) {
    Sandbox box;
    fs::create_directories(box.path("bin"));
    fs::create_symlink("/usr/bin/python3", box.path("bin/python3"));
    fs::create_symlink(box.path("bin/python3"), box.path("bin/python"));
    std::vector<LocatorFindings> findings = {
        {"path",
         {env_at("/usr/bin/python3", EnvironmentKind::system), env_at("/nowhere//x/", EnvironmentKind::system)}},
        {"mystery", {env_at("/mystery", EnvironmentKind::system)}},
        {"conda",
         {env_at(box.path("bin/python"), EnvironmentKind::conda), env_at("/nowhere/x", EnvironmentKind::conda)}},
        {"uv", {env_at(box.path("bin/python3"), EnvironmentKind::uv), env_at("/nowhere/y", EnvironmentKind::uv)}},
    };
    const auto merged = merge_findings(findings);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].python_path, box.path("bin/python"));  // conda wins over uv and path
    EXPECT_EQ(merged[0].kind, EnvironmentKind::conda);
    EXPECT_EQ(merged[1].python_path, "/nowhere/x");  // "/nowhere//x/" from path is the same text
    EXPECT_EQ(merged[2].python_path, "/nowhere/y");
    EXPECT_EQ(merged[3].python_path, "/mystery");  // unknown names rank last
    EXPECT_EQ(locator_priority("conda"), 0u);
    EXPECT_EQ(locator_priority("path"), 7u);
    EXPECT_EQ(locator_priority("mystery"), 8u);
}

TEST(Orchestrator, FailingAndLateLocatorsContributeNothing) {
    Sandbox box;
    write_script(box.path("hang"), "#!/bin/sh\nsleep 30\n");
    std::vector<std::unique_ptr<EnvironmentLocator>> locators;
    locators.push_back(std::make_unique<ScriptedLocator>("conda", ScriptedLocator::Mode::fails));
    locators.push_back(std::make_unique<ScriptedLocator>("pyenv", ScriptedLocator::Mode::finds));
    ScriptedLocator late("poetry", ScriptedLocator::Mode::hangs, box.path("hang"));
    const auto findings = run(run_locator_with_deadline("poetry", late, "", std::chrono::milliseconds(300)));
    EXPECT_EQ(findings.first, "poetry");
    EXPECT_TRUE(findings.second.empty());

    DiscoveryOrchestrator orchestrator(std::move(locators), "");
    const auto found = run(orchestrator.discover());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].python_path, "/found/by/pyenv");
}

TEST(Orchestrator, HangingInterpreterIsBoundedByTheLocatorDeadline) {
    Sandbox box;
    // An interpreter that never answers "--version", in a workspace environment.
    const std::string ws = box.path("ws");
    write_file(ws + "/.venv/pyvenv.cfg", "version = 3.10.0\n");
    write_script(ws + "/.venv/bin/python", "#!/bin/sh\nsleep 60\n");
    make_venv(ws + "/env");
    // An empty PATH text keeps the other locators to the few fixed interpreters.
    const auto found = run(discover_environments({ws}, ""));
    // The virtualenv locator gave up: neither of its environments is listed, the PATH's are.
    for (const auto& env : found) EXPECT_NE(env.kind, EnvironmentKind::virtualenv) << env.python_path;
    EXPECT_FALSE(found.empty());
}

TEST(Orchestrator, EveryVirtualEnvironmentIsAnEnvironmentOfItsOwn) {
    // However a venv is made, it is its own environment: a default one links bin/python to the
    // system interpreter, which must neither fold it into another venv nor hide the system Python.
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"linked", ""},
        {"copies", "--copies"},
        {"system-site", "--system-site-packages"},
        {"linked-too", ""},
    };
    Sandbox box;
    std::vector<std::string> roots;
    for (const auto& c : cases) {
        roots.push_back(box.path(c.name));
        make_venv(box.path(c.name) + "/.venv", c.options);
    }
    // The first venv is also on the PATH, as when it is activated.
    const std::string path_text = box.path("linked/.venv/bin") + ":/usr/bin";
    const auto found = run(discover_environments(roots, path_text));

    for (const auto& root : roots) {
        const auto count =
            std::count_if(found.begin(), found.end(), [&](const auto& e) { return e.prefix == root + "/.venv"; });
        ASSERT_EQ(count, 1) << root;
        const auto& env =
            *std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.prefix == root + "/.venv"; });
        EXPECT_EQ(env.kind, EnvironmentKind::virtualenv) << root;
        EXPECT_EQ(env.python_path, root + "/.venv/bin/python") << root;
        EXPECT_EQ(env.version, system_python_version()) << root;
    }
    const std::string system_python = canonical_or_self("/usr/bin/python3");
    const auto system = std::count_if(found.begin(), found.end(), [&](const auto& e) {
        return e.kind == EnvironmentKind::system && canonical_or_self(e.python_path) == system_python &&
               e.prefix == "/usr";
    });
    EXPECT_EQ(system, 1) << "the system Python is listed once";
}

TEST(Orchestrator, OneEnvironmentPerVenvAndPerResolvedInterpreter) {
    Sandbox box;
    make_venv(box.path("ws/.venv"));
    fs::create_directories(box.path("links"));
    fs::create_symlink("/usr/bin/python3", box.path("links/python3"));
    fs::create_symlink(box.path("ws/.venv/bin/python"), box.path("links/venv-python"));
    const std::string venv_python = box.path("ws/.venv/bin/python");
    std::vector<LocatorFindings> findings = {
        {"path",
         {env_at(box.path("ws/.venv/bin/python3"), EnvironmentKind::system),
          env_at("/usr/bin/python3", EnvironmentKind::system),
          env_at(box.path("links/python3"), EnvironmentKind::system)}},
        {"uv", {env_at(venv_python, EnvironmentKind::uv)}},
        {"virtualenv", {env_at(venv_python, EnvironmentKind::virtualenv)}},
        {"pyenv", {env_at(box.path("links/venv-python"), EnvironmentKind::pyenv)}},
    };
    const auto merged = merge_findings(findings);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].kind, EnvironmentKind::uv);        // the venv, found four ways
    EXPECT_EQ(merged[1].python_path, "/usr/bin/python3");  // the system Python, found twice
}

// pip refuses to install into a Python the operating system manages (PEP 668): the marker in its
// standard library folder says so. A virtual environment is the user's own even with a marker.
TEST(Orchestrator, PythonsTheSystemManagesAreMarkedExternallyManaged) {
    Sandbox box;
    const auto python = [&](const std::string& path, const std::string& version) {
        write_script(box.path(path), "#!/bin/sh\necho 'Python " + version + "'\n");
    };
    const std::string marker = "[externally-managed]\nError=use a virtual environment\n";
    python("managed/bin/python3", "3.11.2");
    write_file(box.path("managed/lib/python3.11/EXTERNALLY-MANAGED"), marker);
    python("other-minor/bin/python3", "3.12.1");
    write_file(box.path("other-minor/lib/python3.11/EXTERNALLY-MANAGED"), marker);
    python("plain/bin/python3", "3.11.2");
    // An interpreter that does not tell its version: its standard library folder still does.
    write_script(box.path("unversioned/bin/python3"), "#!/bin/sh\necho 'Unnamed 9'\n");
    write_file(box.path("unversioned/lib/python3.13/EXTERNALLY-MANAGED"), marker);
    python("ws/.venv/bin/python", "3.11.2");
    write_file(box.path("ws/.venv/pyvenv.cfg"), "home = " + box.path("managed/bin") + "\nversion = 3.11.2\n");
    write_file(box.path("ws/.venv/lib/python3.11/EXTERNALLY-MANAGED"), marker);

    DiscoveryOrchestrator orchestrator({box.path("ws")}, box.path("managed/bin") + ":" + box.path("other-minor/bin") +
                                                             ":" + box.path("plain/bin") + ":" +
                                                             box.path("unversioned/bin"));
    const auto found = run(orchestrator.discover());
    std::map<std::string, bool> managed;
    for (const auto& env : found) managed[env.prefix] = env.externally_managed;
    const std::pair<const char*, bool> cases[] = {
        {"managed", true}, {"other-minor", false}, {"plain", false}, {"unversioned", true}, {"ws/.venv", false}};
    for (const auto& [prefix, expected] : cases) {
        ASSERT_TRUE(managed.contains(box.path(prefix))) << prefix;
        EXPECT_EQ(managed[box.path(prefix)], expected) << prefix;
    }
}
