// Which name an environment's kernel is registered under when kernelspecs of that name are already there.

#include "../env_discovery/fixture.hpp"
#include "kernels/extensions/spec_name.hpp"

#include <gtest/gtest.h>

using namespace zarvo::kernels;
using namespace zarvo::env_discovery;
using namespace discovery_test;

namespace {

class RegistrationName : public ::testing::Test {
protected:
    // Points the user's data folder into the sandbox, so the kernelspecs that registered writes
    // are the ones the lookup finds there.
    void SetUp() override { box.env().set("XDG_DATA_HOME", box.path("xdg-data")); }

    void registered(const std::string& name, const std::string& kernel_json) {
        write_file(box.path("xdg-data/jupyter/kernels/" + name + "/kernel.json"), kernel_json);
    }

    // The program is put into the JSON without escaping, so it must hold no quotes or backslashes.
    static std::string starting(const std::string& program) {
        return R"({"argv": [")" + program + R"(", "-f", "{connection_file}"]})";
    }

    Sandbox box;
};

TEST_F(RegistrationName, KeepsTheNameUnlessAnotherInterpretersKernelHoldsIt) {
    const std::string prefix = box.path("a/ml");
    RuntimeEnvironment env;
    env.prefix = prefix;
    env.name = "ml";
    const std::string python = prefix + "/bin/python";
    const std::string elsewhere = box.path("b/ml/bin/python");
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> kernelspecs;
        std::string expected;
    };
    // A name is passed over only when its kernelspec clearly starts an interpreter of another
    // environment; then "-2" is tried, then "-3". The environment's own kernel keeps its name,
    // even the second one. A bare program name, a broken file or a missing argv proves no other
    // owner, so the first name stays. The last case shows that later names are not looked at while
    // the first is free.
    const Case cases[] = {
        {"nothing registered", {}, "zarvo-python-ml"},
        {"its own kernel, registered before", {{"zarvo-python-ml", starting(python)}}, "zarvo-python-ml"},
        {"another environment's", {{"zarvo-python-ml", starting(elsewhere)}}, "zarvo-python-ml-2"},
        {"another's, and its own under the second name",
         {{"zarvo-python-ml", starting(elsewhere)}, {"zarvo-python-ml-2", starting(python)}},
         "zarvo-python-ml-2"},
        {"two others'",
         {{"zarvo-python-ml", starting(elsewhere)}, {"zarvo-python-ml-2", starting("/usr/bin/python3")}},
         "zarvo-python-ml-3"},
        {"a program elsewhere in the environment (R's home)",
         {{"zarvo-python-ml", starting(prefix + "/lib/R/bin/R")}},
         "zarvo-python-ml"},
        {"a program by bare name, which says nothing", {{"zarvo-python-ml", starting("python")}}, "zarvo-python-ml"},
        {"a kernel.json that does not parse", {{"zarvo-python-ml", "{"}}, "zarvo-python-ml"},
        {"no argv", {{"zarvo-python-ml", "{}"}}, "zarvo-python-ml"},
        {"another's under a name this one does not get",
         {{"zarvo-python-ml-2", starting(elsewhere)}},
         "zarvo-python-ml"},
    };
    for (const auto& c : cases) {
        // Each case starts with no kernelspecs, or those of the case before would still hold their
        // names.
        fs::remove_all(box.path("xdg-data"));
        for (const auto& [name, json] : c.kernelspecs) registered(name, json);
        EXPECT_EQ(registration_name(env, "python", python), c.expected) << c.what;
    }
}

TEST_F(RegistrationName, AnInterpreterReachedThroughALinkIsTheSameOne) {
    // A conda prefix reached through a link: the kernelspec names the real path.
    const std::string real = box.path("real/ml");
    fs::create_directories(real + "/bin");
    write_file(real + "/bin/python", "");
    fs::create_directory_symlink(real, box.path("linked"));
    RuntimeEnvironment env;
    // The prefix and the interpreter go through the link while the kernelspec holds the real path.
    // Comparing the text alone would see two interpreters and give "zarvo-python-ml-2".
    env.prefix = box.path("linked");
    env.name = "ml";
    registered("zarvo-python-ml", starting(real + "/bin/python"));
    EXPECT_EQ(registration_name(env, "python", box.path("linked/bin/python")), "zarvo-python-ml");
}

TEST_F(RegistrationName, LinkedInterpretersBelongWhereTheirEnvironmentIs) {
    // An installation with R's launcher and R's home, and a base Python with two virtual
    // environments made from it (their interpreters link to it).
    write_file(box.path("opt/R/bin/R"), "");
    write_file(box.path("opt/R/lib/R/bin/R"), "");
    write_file(box.path("base/bin/python3"), "");
    // Both environments' interpreters resolve to the one file base/bin/python3, so following links
    // cannot tell them apart. Each has its own pyvenv.cfg, which the linked R environment below
    // lacks.
    for (const char* venv : {"a/.venv", "b/.venv"}) {
        write_file(box.path(std::string(venv) + "/pyvenv.cfg"), "home = " + box.path("base/bin") + "\n");
        fs::create_directories(box.path(std::string(venv) + "/bin"));
        fs::create_symlink(box.path("base/bin/python3"), box.path(std::string(venv) + "/bin/python"));
    }
    fs::create_directories(box.path("envs/r-env/bin"));
    fs::create_symlink(box.path("opt/R/bin/R"), box.path("envs/r-env/bin/R"));

    // The paths are relative to the sandbox and are completed in the loop.
    struct Case {
        std::string what;
        std::string prefix;
        std::string interpreter;
        std::string registered_program;
        std::string expected;
    };
    // In the first case the launcher resolves to opt/R/bin/R, and the registered program lies in
    // that same installation, so the name is kept. In the second and third, a/.venv resolves to
    // the base Python too, yet a sibling's or the base's kernel is another's and the result is
    // "zarvo-r-venv-2".
    const Case cases[] = {
        {"R's home behind the environment's linked launcher", "envs/r-env", "envs/r-env/bin/R", "opt/R/lib/R/bin/R",
         "zarvo-r-venv"},
        {"a sibling virtual environment of one base Python", "a/.venv", "a/.venv/bin/python", "b/.venv/bin/python",
         "zarvo-r-venv-2"},
        {"the base Python a virtual environment was made from", "a/.venv", "a/.venv/bin/python", "base/bin/python3",
         "zarvo-r-venv-2"},
        {"its own interpreter", "a/.venv", "a/.venv/bin/python", "a/.venv/bin/python", "zarvo-r-venv"},
    };
    for (const auto& c : cases) {
        fs::remove_all(box.path("xdg-data"));
        registered("zarvo-r-venv", starting(box.path(c.registered_program)));
        RuntimeEnvironment env;
        env.prefix = box.path(c.prefix);
        // Every case uses the same name and the language "r", even those with a Python
        // interpreter, so the wanted name is the same throughout and only the owner of the
        // registered program changes the result.
        env.name = "venv";
        EXPECT_EQ(registration_name(env, "r", box.path(c.interpreter)), c.expected) << c.what;
    }
}

// The page hands the user the line that registers a kernel: it must write the display name the
// core's own install writes, an unnamed environment's R kernel being "R" alone, not its folder's.
TEST_F(RegistrationName, EnvironmentsCarryTheDisplayNamesTheirKernelsAreRegisteredWith) {
    struct Case {
        std::string what;
        std::optional<std::string> name;
        std::optional<std::string> version;
        bool python;
        bool r;
        KernelNames expected;
    };
    // A language without an interpreter in the environment gets no name at all. The version goes
    // into the Python name only: "3.12.1" and "stats" give "Python 3.12.1 (stats)" but "R
    // (stats)".
    const Case cases[] = {
        {"a named environment with both", "stats", "3.12.1", true, true, {"Python 3.12.1 (stats)", "R (stats)"}},
        {"an unnamed one with R alone", std::nullopt, std::nullopt, false, true, {std::nullopt, "R"}},
        {"an unnamed Python of unknown version", std::nullopt, std::nullopt, true, false, {"Python", std::nullopt}},
        {"an empty name counts as none", "", "3.11.2", true, true, {"Python 3.11.2", "R"}},
    };
    for (const auto& c : cases) {
        RuntimeEnvironment env;
        // The folder has a telling name of its own, so falling back to it for an unnamed
        // environment would show up as "R (.venv)".
        env.prefix = box.path("p/.venv");
        env.name = c.name;
        env.version = c.version;
        // Nothing is written to disk for these paths: that a path is set is enough for the
        // environment to get a name for that language.
        if (c.python) env.runtime_paths.python = env.prefix + "/bin/python";
        if (c.r) env.runtime_paths.r = env.prefix + "/bin/R";
        std::vector<RuntimeEnvironment> environments{env};
        // The names are written into the vector's elements. The vector holds a copy of env, so the
        // results have to be read from there.
        name_kernels(environments);
        EXPECT_EQ(environments[0].kernel_display_names.python, c.expected.python) << c.what;
        EXPECT_EQ(environments[0].kernel_display_names.r, c.expected.r) << c.what;
    }
}

}  // namespace
