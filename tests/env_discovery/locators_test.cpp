/*
 * Runs each environment locator against a throwaway home directory filled with real virtual
 * environments, shell scripts posing as interpreters and hand-written config files, then checks
 * what it reports: prefix, name, kind, version and package manager. A test lays out files and
 * variables through its Sandbox, then calls locate() or available(), which drive the locator's
 * coroutine to its end on a runtime of their own. The PATH is handed over as text rather than set
 * in the process, so a test chooses the folders searched. The later tests settle when pip counts
 * as the manager, and the last one runs the whole orchestrator beside interpreters that hang.
 */
#include "env_discovery/locators/conda.hpp"
#include "env_discovery/locators/hatch.hpp"
#include "env_discovery/locators/path.hpp"
#include "env_discovery/locators/pipenv.hpp"
#include "env_discovery/locators/poetry.hpp"
#include "env_discovery/locators/pyenv.hpp"
#include "env_discovery/locators/uv.hpp"
#include "env_discovery/locators/virtualenv.hpp"
#include "env_discovery/orchestrator.hpp"
#include "env_discovery/paths.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace zarvo::env_discovery;
using namespace discovery_test;

namespace {

// Blocks until the locator is done, so the references it was given stay valid throughout. An
// exception thrown inside the coroutine comes out of this call, which the poetry test relies on.
std::vector<RuntimeEnvironment> locate(EnvironmentLocator& locator, const std::string& path_text) {
    return run(locator.locate(path_text));
}

// Asked separately because locate() does not depend on the answer: the uv test finds its
// environments first and only then sees the locator called unavailable.
bool available(EnvironmentLocator& locator, const std::string& path_text) {
    return run(locator.is_available(path_text));
}

// An entry without a source gives an empty string instead of a null dereference, so a comparison
// with an expected name simply fails.
std::string source_of(const RuntimeEnvironment& env) {
    const auto* value = env.metadata.find("source");
    return value ? *value : "";
}

}  // namespace

TEST(VirtualenvLocator, WorkspaceEnvironmentsAndWorkonHome) {
    Sandbox box;
    const std::string ws = box.path("ws");
    make_venv(ws + "/.venv");
    // make_venv leaves pip out, so its package has to be laid in by hand for the manager to be
    // pip; without it the expected value would be unknown.
    add_pip(ws + "/.venv");
    make_venv(ws + "/env");
    write_file(ws + "/venv/pyvenv.cfg", "version = 3.1.0\n");  // no bin/python: not an environment
    make_venv(box.path("workon/tool"));
    // Replaces the config that venv wrote. The "uv" key turns the manager into uv, and
    // "version_info" supplies the 3.11.9 expected below, whatever version the linked interpreter
    // has.
    write_file(box.path("workon/tool/pyvenv.cfg"), "home = /usr/bin\nuv = 0.4.0\nversion_info = 3.11.9\n");
    box.env().set("WORKON_HOME", box.path("workon"));

    VirtualenvLocator locator({ws});
    EXPECT_TRUE(available(locator, ""));
    const auto found = locate(locator, "");
    // Results are checked by position: the workspace's ".venv" and "env" come first, then the one
    // under WORKON_HOME. The folder "venv", which has a config but no interpreter, is absent.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].python_path, ws + "/.venv/bin/python");
    EXPECT_EQ(found[0].prefix, ws + "/.venv");
    EXPECT_EQ(found[0].name, ".venv");
    EXPECT_EQ(found[0].kind, EnvironmentKind::virtualenv);
    EXPECT_EQ(found[0].package_manager, PackageManager::pip);
    EXPECT_EQ(found[0].version, system_python_version());
    EXPECT_EQ(found[0].language, "python");
    EXPECT_EQ(found[0].runtime_paths.python, found[0].python_path);
    EXPECT_EQ(source_of(found[0]), "virtualenv");
    EXPECT_EQ(found[1].name, "env");
    EXPECT_EQ(found[2].name, "tool");
    EXPECT_EQ(found[2].package_manager, PackageManager::uv);
    EXPECT_EQ(found[2].version, "3.11.9");
}

TEST(UvLocator, ProjectEnvironmentsDownToDepthFour) {
    Sandbox box;
    // The folder names spell "uv" on purpose: where the fixture was made must never read as a mention.
    const std::string ws = box.path("uv-ws");
    // Depth counts the environment folder itself: here "app" is 1 and ".venv" is 2. Below, "a",
    // "b", "c" and ".venv" make 4, which is still reached, while one more folder makes 5.
    make_venv(ws + "/app/.venv");
    write_file(ws + "/app/uv.lock", "");
    make_venv(ws + "/a/b/c/.venv");  // depth 4: found through its "pyvenv.cfg"
    // Needed by the second half of the test, where the virtualenv locator looks at this same
    // environment and must find pip rather than report an unknown manager.
    add_pip(ws + "/a/b/c/.venv");
    write_file(ws + "/a/b/c/.venv/pyvenv.cfg", "home = /usr/bin\nUV = 0.4.0\n");
    make_venv(ws + "/a/b/c/d/.venv");  // depth 5: too deep
    write_file(ws + "/a/b/c/d/uv.lock", "");
    make_venv(ws + "/plain/.venv");                           // neither uv.lock nor a mention of uv
    fs::create_directory_symlink(ws + "/app", ws + "/link");  // a link is not entered

    // The second root does not exist; it must add nothing and must not stop the first from being
    // searched.
    UvLocator locator({ws, box.path("missing")});
    const auto found = locate(locator, "");
    ASSERT_EQ(found.size(), 2u);
    // Keyed by prefix, so the checks do not depend on the order in which the tree is walked.
    std::map<std::string, RuntimeEnvironment> by_prefix;
    for (const auto& env : found) by_prefix[env.prefix] = env;
    ASSERT_TRUE(by_prefix.contains(ws + "/app/.venv"));
    EXPECT_EQ(by_prefix[ws + "/app/.venv"].name, "app (.venv)");
    EXPECT_EQ(by_prefix[ws + "/app/.venv"].kind, EnvironmentKind::uv);
    EXPECT_EQ(by_prefix[ws + "/app/.venv"].package_manager, PackageManager::uv);
    EXPECT_TRUE(by_prefix.contains(ws + "/a/b/c/.venv"));

    // The virtualenv locator does not lower-case: an upper-case mention leaves it pip.
    VirtualenvLocator plain({ws + "/a/b/c"});
    const auto as_virtualenv = locate(plain, "");
    ASSERT_EQ(as_virtualenv.size(), 1u);
    EXPECT_EQ(as_virtualenv[0].package_manager, PackageManager::pip);

    // Availability follows a "uv" file on the PATH, executable or not.
    EXPECT_FALSE(available(locator, box.path("bin")));
    write_file(box.path("bin/uv"), "");
    EXPECT_TRUE(available(locator, box.path("bin")));
}

// The root given is the environment itself, not a folder above it. The name still comes from the
// parent folder, and the lock file that marks it as uv also lies in that parent, outside the root.
TEST(UvLocator, WorkspaceRootNamedVenvIsACandidate) {
    Sandbox box;
    make_venv(box.path("proj/.venv"));
    write_file(box.path("proj/uv.lock"), "");
    UvLocator locator({box.path("proj/.venv")});
    const auto found = locate(locator, "");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "proj (.venv)");
}

TEST(CondaLocator, FakeCondaListsPrefixesWithTheirRuntimes) {
    Sandbox box;
    const std::string envs = box.path("conda/envs");
    make_venv(envs + "/ml");
    write_script(envs + "/ronly/bin/R", "#!/bin/sh\n");
    fs::create_directories(envs + "/pydir/bin/python");  // a directory still counts as Python
    write_script(envs + "/pydir/bin/julia", "#!/bin/sh\n");
    fs::create_directories(envs + "/empty");
    // A scripted fake: conda is not packaged here. It prints what `conda info --json` prints.
    write_script(box.path("bin/conda"), "#!/bin/sh\necho '{\"envs\": [\"" + envs + "/ml/\", 7, \"" + envs +
                                            "/ronly\", \"" + envs + "/pydir\", \"" + envs + "/empty\"]}'\nexit 1\n");

    // The fake lists five entries and three survive: the number 7 is not a path, and "empty" holds
    // no runtime. The script also exits with status 1, so its output has to be used despite the
    // failure.
    CondaLocator locator;
    EXPECT_TRUE(available(locator, box.path("bin")));
    const auto found = locate(locator, box.path("bin"));
    ASSERT_EQ(found.size(), 3u);
    // The prefix keeps the trailing slash just as conda printed it, while the name and the
    // interpreter path are built without it: "ml", and no double slash before "bin".
    EXPECT_EQ(found[0].prefix, envs + "/ml/");
    EXPECT_EQ(found[0].name, "ml");
    EXPECT_EQ(found[0].python_path, envs + "/ml/bin/python");
    EXPECT_EQ(found[0].version, system_python_version());
    EXPECT_EQ(found[0].kind, EnvironmentKind::conda);
    EXPECT_EQ(found[0].package_manager, PackageManager::conda);
    EXPECT_EQ(source_of(found[0]), "conda");

    // With no Python in the prefix, python_path carries the R executable instead and the language
    // follows it. No version is reported for such an environment.
    EXPECT_EQ(found[1].python_path, envs + "/ronly/bin/R");
    EXPECT_EQ(found[1].language, "r");
    EXPECT_EQ(found[1].version, std::nullopt);
    EXPECT_EQ(found[1].runtime_paths, (RuntimePaths{std::nullopt, envs + "/ronly/bin/R", std::nullopt}));

    // Where several runtimes share a prefix, Python decides the language, and Julia is still
    // recorded among the runtime paths.
    EXPECT_EQ(found[2].language, "python");
    EXPECT_EQ(found[2].runtime_paths.julia, envs + "/pydir/bin/julia");
}

TEST(CondaLocator, FallsBackToEnvironmentsTxt) {
    struct Case {
        std::string name;
        std::optional<std::string> conda_script;
    };
    // The first case has no conda to run at all; in the others conda runs but yields no usable
    // list, in a different way each time. All four must end in the same result, read from the text
    // file.
    const Case cases[] = {
        {"no conda, an install root", std::nullopt},
        {"empty envs", "#!/bin/sh\necho '{\"envs\": []}'\n"},
        {"not JSON", "#!/bin/sh\necho 'oops'\n"},
        {"no envs member", "#!/bin/sh\necho '{\"active_prefix\": null}'\n"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so a conda script written for one case is gone in the next, and
        // the variables are restored in between.
        Sandbox box;
        make_venv(box.path("envs/a"));
        fs::create_directories(box.home() + "/miniforge3");
        // Two comments, one of them indented, a blank line, the same path twice, once with
        // trailing spaces, and a folder that does not exist: one environment must remain.
        write_file(box.home() + "/.conda/environments.txt", "# comment\n   # indented comment\n\n" +
                                                                box.path("envs/a") + "\n" + box.path("envs/a") +
                                                                "  \n" + box.path("envs/gone") + "\n");
        if (c.conda_script) write_script(box.path("bin/conda"), *c.conda_script);
        CondaLocator locator;
        EXPECT_TRUE(available(locator, box.path("bin"))) << c.name;
        const auto found = locate(locator, box.path("bin"));
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].prefix, box.path("envs/a")) << c.name;
    }
    // HOME now points at an empty directory, without the install root or the text file of the
    // cases above, so nothing is left to make conda available.
    Sandbox bare;
    CondaLocator locator;
    EXPECT_FALSE(available(locator, bare.path("bin")));
}

// The layout is project folder, then environment folder. "myproj/default" fits; "nested" has no
// interpreter of its own, and "deeper" lies a third level down, so neither is reported.
TEST(HatchLocator, ProjectAndEnvironmentTwoLevelsDown) {
    Sandbox box;
    const std::string root = box.home() + "/.local/share/hatch/env";
    make_venv(root + "/myproj/default");
    make_venv(root + "/myproj/nested/deeper");
    HatchLocator locator;
    const auto found = locate(locator, "");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "myproj/default");
    EXPECT_EQ(found[0].kind, EnvironmentKind::hatch);
    ASSERT_NE(found[0].metadata.find("project"), nullptr);
    EXPECT_EQ(*found[0].metadata.find("project"), "myproj");
    EXPECT_EQ(source_of(found[0]), "hatch");
}

TEST(PipenvLocator, WorkonHomeThenTheUsersDirectory) {
    Sandbox box;
    make_venv(box.home() + "/.local/share/virtualenvs/proj-AbCd");
    PipenvLocator locator;
    // The environment already exists at this point, yet the locator is unavailable; the answer
    // changes once WORKON_HOME is set.
    EXPECT_FALSE(available(locator, box.path("bin")));
    box.env().set("WORKON_HOME", "");
    EXPECT_TRUE(available(locator, box.path("bin")));
    const auto found = locate(locator, "");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "proj-AbCd");
    EXPECT_EQ(found[0].kind, EnvironmentKind::pipenv);

    // The same directory through WORKON_HOME comes twice; the orchestrator keeps one.
    box.env().set("WORKON_HOME", box.home() + "/.local/share/virtualenvs");
    EXPECT_EQ(locate(locator, "").size(), 2u);
}

TEST(PyenvLocator, VersionDirectoriesWithAnInterpreter) {
    Sandbox box;
    write_script(box.path("pyenv/versions/3.12.1/bin/python"), "#!/bin/sh\necho 'Python 3.12.1'\n");
    add_pip(box.path("pyenv/versions/3.12.1"));
    // Has a "bin" folder but no interpreter in it, so it must not be listed as a version.
    fs::create_directories(box.path("pyenv/versions/broken/bin"));
    PyenvLocator locator;
    // Checked before PYENV_ROOT is set: the sandbox cleared that variable, and its home holds no
    // pyenv folder.
    EXPECT_FALSE(available(locator, ""));
    box.env().set("PYENV_ROOT", box.path("pyenv"));
    EXPECT_EQ(pyenv_root(), box.path("pyenv"));
    const auto found = locate(locator, "");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "3.12.1");
    EXPECT_EQ(found[0].version, "3.12.1");
    EXPECT_EQ(found[0].package_manager, PackageManager::pip);
    ASSERT_NE(found[0].metadata.find("pyenv_version"), nullptr);
    EXPECT_EQ(*found[0].metadata.find("pyenv_version"), "3.12.1");
    // The pointer itself is compared, since source_of() would give the same empty string for a
    // missing entry and an empty one.
    EXPECT_EQ(found[0].metadata.find("source"), nullptr);
}

TEST(PoetryLocator, RealPoetryCacheDirectory) {
    Sandbox box;
    const std::string virtualenvs = box.home() + "/.cache/pypoetry/virtualenvs";
    make_venv(virtualenvs + "/demo-x1Y2-py3.11");
    PoetryLocator locator;
    // Needs a real poetry in /usr/bin; without one the test stops here.
    ASSERT_TRUE(available(locator, "/usr/bin"));
    const auto found = locate(locator, "/usr/bin");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "demo-x1Y2-py3.11");
    EXPECT_EQ(found[0].kind, EnvironmentKind::poetry);
    EXPECT_EQ(found[0].package_manager, PackageManager::poetry);

    // With the cache directory gone, locating reports an error by throwing instead of returning an
    // empty list.
    fs::remove_all(virtualenvs);
    EXPECT_THROW(locate(locator, "/usr/bin"), std::exception);
}

TEST(PathLocator, InterpretersOnThePathOnceEach) {
    Sandbox box;
    const std::string bin = box.path("tools/bin");
    fs::create_directories(bin);
    // A link to the real interpreter, so the version below must be the system's while the path and
    // prefix stay those of the link.
    fs::create_symlink("/usr/bin/python3", bin + "/python3");
    write_script(bin + "/python3-config", "#!/bin/sh\n");
    write_script(bin + "/pythonw", "#!/bin/sh\n");
    write_script(bin + "/python-config", "#!/bin/sh\n");
    write_script(box.path("loose/python3.99"), "#!/bin/sh\necho 'Python 3.99.0'\n");
    PathLocator locator;
    // The last folder does not exist, as can happen on a real PATH, and must be passed over.
    const auto found = locate(locator, bin + ":" + box.path("loose") + ":" + box.path("missing"));
    std::map<std::string, RuntimeEnvironment> by_path;
    for (const auto& env : found) by_path[env.python_path] = env;
    ASSERT_TRUE(by_path.contains(bin + "/python3"));
    EXPECT_EQ(by_path[bin + "/python3"].prefix, box.path("tools"));
    EXPECT_EQ(by_path[bin + "/python3"].kind, EnvironmentKind::system);
    EXPECT_EQ(by_path[bin + "/python3"].name, std::nullopt);
    EXPECT_EQ(by_path[bin + "/python3"].version, system_python_version());
    EXPECT_FALSE(by_path.contains(bin + "/python3-config"));
    EXPECT_FALSE(by_path.contains(bin + "/pythonw"));
    EXPECT_FALSE(by_path.contains(bin + "/python-config"));
    // /usr/bin/python3 is the symlink's target: listed once, as found on the PATH.
    EXPECT_FALSE(by_path.contains("/usr/bin/python3"));
    ASSERT_TRUE(by_path.contains(box.path("loose/python3.99")));
    // The prefix is the parent of a folder called "bin", as with "tools" above. This interpreter
    // lies in a folder of another name, so that folder itself is the prefix.
    EXPECT_EQ(by_path[box.path("loose/python3.99")].prefix, box.path("loose"));
    EXPECT_EQ(by_path[box.path("loose/python3.99")].version, "3.99.0");
    EXPECT_EQ(source_of(by_path[bin + "/python3"]), "path");
}

// An environment is said to install with pip only when pip is there to run: "python -m venv
// --without-pip" makes one without it, as does a system Python whose pip was never installed.
TEST(Locators, PipIsTheManagerOnlyWhereItsPackageIs) {
    struct Case {
        const char* what;
        bool with_pip;
        const char* pyvenv_extra;
        PackageManager expected;
    };
    const Case cases[] = {
        {"a venv with pip", true, "", PackageManager::pip},
        {"a venv made without pip", false, "", PackageManager::unknown},
        {"a venv uv made, which never holds pip", false, "uv = 0.4.0\n", PackageManager::uv},
    };
    for (const auto& c : cases) {
        Sandbox box;
        const std::string venv = box.path("ws/.venv");
        make_venv(venv);
        if (c.with_pip) add_pip(venv);
        // Appended after make_venv has rewritten the config, which leaves a line break at its end,
        // so the added key starts a line of its own.
        std::ofstream(venv + "/pyvenv.cfg", std::ios::app) << c.pyvenv_extra;
        VirtualenvLocator locator({box.path("ws")});
        const auto found = locate(locator, "");
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].package_manager, c.expected) << c.what;
    }
    for (bool with_pip : {true, false}) {
        Sandbox box;
        const std::string prefix = box.path("pyenv/versions/3.12.1");
        write_script(prefix + "/bin/python", "#!/bin/sh\necho 'Python 3.12.1'\n");
        write_script(box.path("tools/bin/python3.99"), "#!/bin/sh\necho 'Python 3.99.0'\n");
        if (with_pip) {
            // No "lib" folder exists here yet, so add_pip uses "lib/python3". The pyenv locator
            // must accept that folder even though the interpreter calls itself 3.12.1; the tool on
            // the PATH gets its pip under "lib/python3.99".
            add_pip(prefix);
            write_file(box.path("tools/lib/python3.99/site-packages/pip/__init__.py"), "");
        }
        box.env().set("PYENV_ROOT", box.path("pyenv"));
        PyenvLocator pyenv;
        const auto versions = locate(pyenv, "");
        ASSERT_EQ(versions.size(), 1u);
        const PackageManager expected = with_pip ? PackageManager::pip : PackageManager::unknown;
        EXPECT_EQ(versions[0].package_manager, expected) << "pyenv, pip " << with_pip;
        PathLocator path;
        const auto on_path = locate(path, box.path("tools/bin"));
        const auto tool =
            std::ranges::find(on_path, box.path("tools/bin/python3.99"), &RuntimeEnvironment::python_path);
        // Stops the test before the iterator is dereferenced below if the interpreter was not
        // found.
        ASSERT_NE(tool, on_path.end());
        EXPECT_EQ(tool->package_manager, expected) << "path, pip " << with_pip;
    }
}

namespace {

// What a command prints, its trailing line break left out.
std::string output_of(const std::string& command) {
    // The child inherits the process environment, so a Python started this way sees the HOME and
    // PYTHONUSERBASE the test has set. Only standard output is captured.
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    // Appends exactly the bytes each read returned, so output longer than the buffer arrives whole
    // and no terminator is needed.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

// pip counts wherever the interpreter would import it from, and the interpreter itself is the
// judge: a virtual environment reads the system's packages and the user's site directory ("pip
// install --user") only when made with "--system-site-packages".
TEST(Locators, PipIsTheManagerWhereTheInterpreterImportsIt) {
    struct Case {
        const char* what;
        const char* venv_options;
        bool user_pip;
        bool moved_user_base;  // PYTHONUSERBASE names another folder
    };
    const Case cases[] = {
        {"shut off from the system, pip in the user site only", "", true, false},
        {"shut off from the system, no pip anywhere of its own", "", false, false},
        {"with the system's packages, none of its own", "--system-site-packages", false, false},
        {"with the system's packages, pip in the user site", "--system-site-packages", true, false},
        {"with the system's packages, pip in a user base moved elsewhere", "--system-site-packages", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        // The sandbox does not clear this variable, and a value inherited from outside would
        // switch off the user site that some cases depend on.
        box.env().set("PYTHONNOUSERSITE", std::nullopt);
        box.env().set("PYTHONUSERBASE",
                      c.moved_user_base ? std::optional<std::string>(box.path("userbase")) : std::nullopt);
        const std::string venv = box.path("ws/.venv");
        make_venv(venv, c.venv_options);
        if (c.user_pip) {
            // Python is asked for the folder because it depends on both the interpreter's version
            // and PYTHONUSERBASE, which is already set for this case.
            const std::string user_site =
                output_of("/usr/bin/python3 -c 'import site; print(site.getusersitepackages())'");
            // Makes sure the file below lands inside the sandbox and never in the real user's site
            // directory.
            ASSERT_TRUE(user_site.starts_with(box.path())) << user_site;
            write_file(user_site + "/pip/__init__.py", "");
        }
        // The expected answer is measured, not listed in the table: whether the system's Python
        // has pip differs between machines. It must come after pip is laid down; an empty
        // "__init__.py" is enough for the import to succeed.
        const bool imports_pip =
            std::system(("'" + venv + "/bin/python' -c 'import pip' >/dev/null 2>&1").c_str()) == 0;
        VirtualenvLocator locator({box.path("ws")});
        const auto found = locate(locator, "");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].package_manager, imports_pip ? PackageManager::pip : PackageManager::unknown);
    }
}

// An interpreter outside a virtual environment reads the user's site directory of its own version,
// unless PYTHONNOUSERSITE is set.
TEST(Locators, UserSitePipOfTheInterpretersVersion) {
    struct Case {
        const char* what;
        const char* site_version;
        bool no_user_site;
        PackageManager expected;
    };
    // Both scripts report 3.99.0, so only a "python3.99" folder is their user site; "python3.98"
    // belongs to another version and must not count.
    const Case cases[] = {
        {"pip in its version's user site", "3.99", false, PackageManager::pip},
        {"pip in another version's user site", "3.98", false, PackageManager::unknown},
        {"user site turned off", "3.99", true, PackageManager::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.env().set("PYTHONUSERBASE", std::nullopt);
        // Cleared in the other cases, so that a value inherited from outside cannot turn the user
        // site off there.
        box.env().set("PYTHONNOUSERSITE", c.no_user_site ? std::optional<std::string>("1") : std::nullopt);
        write_script(box.path("tools/bin/python3.99"), "#!/bin/sh\necho 'Python 3.99.0'\n");
        write_script(box.path("pyenv/versions/3.99.0/bin/python"), "#!/bin/sh\necho 'Python 3.99.0'\n");
        // One file serves both locators, since the two interpreters report the same version and
        // share the home directory.
        write_file(box.home() + "/.local/lib/python" + c.site_version + "/site-packages/pip/__init__.py", "");
        box.env().set("PYENV_ROOT", box.path("pyenv"));
        PathLocator path;
        const auto on_path = locate(path, box.path("tools/bin"));
        const auto tool =
            std::ranges::find(on_path, box.path("tools/bin/python3.99"), &RuntimeEnvironment::python_path);
        ASSERT_NE(tool, on_path.end());
        EXPECT_EQ(tool->package_manager, c.expected) << "path";
        PyenvLocator pyenv;
        const auto versions = locate(pyenv, "");
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0].package_manager, c.expected) << "pyenv";
    }
}

// An interpreter that does not tell its version still reads a user site directory, which one
// unknown: pip in any of them ("pip install --user") may be the one it imports.
TEST(Locators, UserSitePipOfAnInterpreterOfUnknownVersion) {
    struct Case {
        const char* what;
        const char* user_site;  // under the home directory, holding pip; none when empty
        bool moved_user_base;   // PYTHONUSERBASE names the user base
        bool no_user_site;
        PackageManager expected;
    };
    // The third case is the second turned round: the user base has moved to "base", so pip left in
    // ".local" is no longer on the interpreter's path and must not count.
    const Case cases[] = {
        {"pip in a user site", ".local/lib/python3.11/site-packages", false, false, PackageManager::pip},
        {"pip in the user site of a moved user base", "base/lib/python3.12/site-packages", true, false,
         PackageManager::pip},
        {"pip in the user base left behind", ".local/lib/python3.11/site-packages", true, false,
         PackageManager::unknown},
        {"pip beside the user sites, not in one", ".local/lib/python3.11/pip-cache", false, false,
         PackageManager::unknown},
        {"no pip anywhere", "", false, false, PackageManager::unknown},
        {"user site turned off", ".local/lib/python3.11/site-packages", false, true, PackageManager::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.env().set("PYTHONUSERBASE",
                      c.moved_user_base ? std::optional<std::string>(box.home() + "/base") : std::nullopt);
        box.env().set("PYTHONNOUSERSITE", c.no_user_site ? std::optional<std::string>("1") : std::nullopt);
        // Neither says "Python " and a version: discovery knows none.
        write_script(box.path("tools/bin/python3"), "#!/bin/sh\necho 'PyPy 7.3'\n");
        // This one fails outright, while the one on the PATH answers in a form that is not
        // understood: two ways of having no version.
        write_script(box.path("pyenv/versions/custom/bin/python"), "#!/bin/sh\nexit 1\n");
        // The pip folder goes below the named one. For "pip-cache" that gives
        // ".local/lib/python3.11/pip-cache/pip", which is inside a Python folder but not in its
        // "site-packages".
        if (*c.user_site) write_file(box.home() + "/" + c.user_site + "/pip/__init__.py", "");
        box.env().set("PYENV_ROOT", box.path("pyenv"));
        PathLocator path;
        const auto on_path = locate(path, box.path("tools/bin"));
        const auto tool = std::ranges::find(on_path, box.path("tools/bin/python3"), &RuntimeEnvironment::python_path);
        ASSERT_NE(tool, on_path.end());
        // Confirms that the version really is unknown; otherwise the manager check would exercise
        // the lookup by version instead.
        EXPECT_EQ(tool->version, std::nullopt);
        EXPECT_EQ(tool->package_manager, c.expected) << "path";
        PyenvLocator pyenv;
        const auto versions = locate(pyenv, "");
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0].version, std::nullopt);
        EXPECT_EQ(versions[0].package_manager, c.expected) << "pyenv";
    }
}

TEST(PathLocator, NamesThatCanBeInterpreters) {
    struct Case {
        const char* name;
        bool interpreter;
    };
    // Accepted names are "python", an optional version, an optional build letter as in "3.13t" or
    // "3.7m", and an optional ".exe". Anything else after the name rules it out, even when a
    // version comes first, as in "python3.12.py".
    const Case cases[] = {
        {"python", true},
        {"python3", true},
        {"python3.12", true},
        {"python.exe", true},
        {"python3.12.exe", true},
        {"python3.13t", true},
        {"python3.7m", true},
        {"python3-config", false},
        {"python3.11-config", false},
        {"python3.11-gdb.py", false},
        {"python3-coverage", false},
        {"python-config", false},
        {"pythonw", false},
        {"python3.12.py", false},
        {"python-argcomplete-tcsh", false},
        {"pyth", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_path_interpreter_name(c.name), c.interpreter) << c.name;
}

TEST(PathLocator, SlowShimCostsOnlyItselfAndToolsAreNeverRun) {
    Sandbox box;
    // A scripted fake of a version manager's shims folder: its interpreters, more of them than
    // there are CPUs, take far longer to answer than discovery waits. Beside it, tools named after
    // Python that are no interpreters; each leaves a mark when it is run.
    const std::string shims = box.path("fake-shims");
    write_script(shims + "/python", "#!/bin/sh\nsleep 30\n");
    // The bound is inclusive, and "python" comes on top: with 8 CPUs this writes python3.0 to
    // python3.8, making ten sleeping shims. If the CPU count is unknown and given as 0, one
    // versioned shim is still written.
    for (unsigned minor = 0; minor <= std::thread::hardware_concurrency(); ++minor) {
        write_script(shims + "/python3." + std::to_string(minor), "#!/bin/sh\nsleep 30\n");
    }
    const std::string tools = box.path("tools");
    // Each tool would also print a valid version, so running one could make it pass for an
    // interpreter; the names alone have to keep them out.
    for (const char* name : {"python3-config", "python3.11-gdb.py", "python3-coverage"}) {
        write_script(tools + "/" + name,
                     std::string("#!/bin/sh\ntouch '") + box.path("ran-") + name + "'\necho 'Python 3.0.0'\n");
    }
    // The real interpreter's folder comes last, behind the sleeping shims, so it is found only if
    // they do not use up the search.
    const std::string path_text = shims + ":" + tools + ":/usr/bin";

    const auto started = std::chrono::steady_clock::now();
    const auto found = run(DiscoveryOrchestrator(std::vector<std::string>{}, path_text).discover());
    // Waiting for even one shim would take 30 seconds. The two seconds on top of the deadline
    // leave room for the rest of the discovery.
    EXPECT_LT(std::chrono::steady_clock::now() - started, locator_deadline + std::chrono::seconds(2));

    // Both sides are resolved through links, since discovery may list the system's Python under
    // another name for the same file.
    const std::string system_python = canonical_or_self("/usr/bin/python3");
    const auto system = std::find_if(found.begin(), found.end(), [&](const auto& e) {
        return e.kind == EnvironmentKind::system && canonical_or_self(e.python_path) == system_python;
    });
    ASSERT_NE(system, found.end()) << "the real python3 beside the slow shim is kept";
    EXPECT_EQ(system->version, system_python_version());
    for (const auto& env : found) {
        EXPECT_FALSE(env.python_path.starts_with(shims)) << env.python_path;
        EXPECT_FALSE(env.python_path.starts_with(tools)) << env.python_path;
    }
    // The list alone cannot show this, as a tool might be run and then dropped; the mark file
    // tells whether it was started.
    for (const char* name : {"python3-config", "python3.11-gdb.py", "python3-coverage"}) {
        EXPECT_FALSE(fs::exists(box.path("ran-") + name)) << name << " was run";
    }
}
