/*
 * Checks the three ways a Python version is obtained: read from an environment's pyvenv.cfg,
 * parsed from what an interpreter printed, and asked by running one. An expected nullopt means
 * that no version could be told, which is an ordinary answer and not an error.
 */
#include "env_discovery/pyvenv.hpp"
#include "env_discovery/version_probe.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

using namespace zarvo::env_discovery;
using namespace discovery_test;

TEST(PyvenvVersion, LinesAsTheyStand) {
    struct Case {
        std::string content;
        std::optional<std::string> version;
    };
    // The first line with a usable value decides: an empty version_info or the value "dev" is
    // passed over for a later line. Keys must start the line in lower case, while extra equals
    // signs and blanks before the value are dropped.
    const Case cases[] = {
        {"home = /usr/bin\nversion_info = 3.12.1\n", "3.12.1"},
        {"version = 3.11.4\n", "3.11.4"},
        {"version_info = 3.11.4.final.0\r\nversion = 3.9.0\n", "3.11.4.final.0"},
        {" version = 3.11.4\n", std::nullopt},
        {"version = dev\n", std::nullopt},
        {"Version = 3.11.4\n", std::nullopt},
        {"version_info =\nversion = 3.10.2\n", "3.10.2"},
        {"version=  ==3.10.2  \n", "3.10.2"},
        {"version = dev\nversion = 3.8.1", "3.8.1"},
        {"version_info = \xff\n", std::nullopt},
        {"", std::nullopt},
    };
    Sandbox box;
    for (const auto& c : cases) {
        write_file(box.path("env/pyvenv.cfg"), c.content);
        EXPECT_EQ(read_pyvenv_version(box.path("env")), c.version) << c.content;
    }
    EXPECT_EQ(read_pyvenv_version(box.path("missing")), std::nullopt);
}

TEST(PyvenvVersion, ProbeAnswers) {
    struct Case {
        std::string out, err;
        std::optional<std::string> version;
    };
    // Standard output is preferred, and standard error serves when the output is empty, so "Python
    // 2.7" in the last case loses to 3.11.2.
    const Case cases[] = {
        {"Python 3.12.1\n", "", "3.12.1"},
        {"", "Python 3.8.10\n", "3.8.10"},
        {"PyPy 7.3\n", "", std::nullopt},
        {"python 3.12\n", "", std::nullopt},
        {"  Python  3.11.2  \n", "Python 2.7", "3.11.2"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version_answer(c.out, c.err), c.version) << c.out << c.err;
}

TEST(PyvenvVersion, ProbeRunsTheInterpreter) {
    Sandbox box;
    // Answers on standard error only, so the probe has to capture both streams.
    write_script(box.path("py2"), "#!/bin/sh\necho 'Python 2.7.18' >&2\n");
    write_script(box.path("pypy"), "#!/bin/sh\necho 'PyPy 7.3'\n");
    EXPECT_EQ(run(probe_interpreter_version("/usr/bin/python3")), system_python_version());
    EXPECT_EQ(run(probe_interpreter_version(box.path("py2"))), "2.7.18");
    // The program runs well but does not name itself Python, which gives the same nullopt as a
    // missing file.
    EXPECT_EQ(run(probe_interpreter_version(box.path("pypy"))), std::nullopt);
    EXPECT_EQ(run(probe_interpreter_version(box.path("missing"))), std::nullopt);
}
