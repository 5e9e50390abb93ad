/*
 * Checks how kernelspecs are found, read, listed and removed, and how kernels offered for bare
 * interpreters are named, with the installed jupyter and python3 programs as oracles beside fixed
 * expectations. The directory tests set environment variables through a Sandbox before calling the
 * code, because those variables decide which folders are searched, and the oracle commands run
 * afterwards so that they see the same settings. Kernel files are written first, the listing is
 * then gathered into a map by name, and its fields are compared with what jupyter reports. The
 * naming tests need no sandbox: they work on strings alone.
 */
#include "../env_discovery/fixture.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "kernels/siphash.hpp"
#include "kernels/kernel_discovery.hpp"
#include "wire/writer.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <set>

#include <cstdio>

#include <sys/stat.h>

using namespace zarvo::kernels;
using namespace discovery_test;

namespace {

// Runs the command through the shell and gathers its standard output until end of file. The exit
// status is dropped, so a failing command shows up only as text that does not parse or does not
// match.
std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The folder under kernels gives the kernel its name, and the text is written unchecked so that a
// test can plant malformed documents.
void write_spec(const std::string& data_dir, const std::string& name, const std::string& kernel_json) {
    write_file(data_dir + "/kernels/" + name + "/kernel.json", kernel_json);
}

}  // namespace

TEST(KernelspecDirs, UserDataDirectoryFollowsJupyterRules) {
    Sandbox box;
    EXPECT_EQ(jupyter_data_dirs(), (std::vector<std::string>{box.home() + "/.local/share/jupyter",
                                                             "/usr/local/share/jupyter", "/usr/share/jupyter"}));
    box.env().set("XDG_DATA_HOME", box.path("xdg"));
    EXPECT_EQ(jupyter_data_dirs().front(), box.path("xdg") + "/jupyter");
    // XDG_DATA_HOME is still set here, so the next expectation shows that JUPYTER_DATA_DIR wins
    // over it. It is also taken as it stands, without the "/jupyter" that is added to
    // XDG_DATA_HOME.
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    EXPECT_EQ(jupyter_data_dirs().front(), box.path("jd"));
    // jupyter itself agrees on the user data directory.
    const auto paths = boost::json::parse(capture("jupyter --paths --json"));
    EXPECT_EQ(paths.at("data").as_array().at(0).as_string(), box.path("jd"));
}

TEST(KernelspecDirs, ListKernelSpecsMatchesJupyter) {
    Sandbox box;
    const std::string user = box.path("jd");
    box.env().set("JUPYTER_DATA_DIR", user);
    // Tests the fallbacks: the number 3 is left out of argv, the display name becomes the folder's
    // name, the language is empty and the interrupt mode is signal.
    write_spec(user, "only-argv", R"({"argv": ["python", 3, "-f", "{connection_file}"]})");
    write_spec(user, "msg",
               R"({"argv": ["x"], "display_name": "Msg", "language": "python", "interrupt_mode": "message"})");
    // The interrupt mode is matched by exact case, so "Message" counts as signal while "message"
    // above is honoured.
    write_spec(user, "capital",
               R"({"argv": ["x"], "display_name": "Cap", "language": "c", "interrupt_mode": "Message"})");
    write_spec(user, "python3",
               R"({"argv": ["/opt/py", "-f", "{connection_file}"], "display_name": "Mine", "language": "python"})");
    // Two JSON values one after the other are not one document, so the whole kernelspec is skipped
    // rather than read up to the first value.
    write_spec(user, "two-values", R"({"argv": ["x"]} {"argv": ["y"]})");
    // A valid document nested deeper than a JSON parser's usual limit of 32 is still read.
    write_spec(user, "deep",
               R"({"argv": ["x"], "display_name": "Deep", "metadata": )" + std::string(40, '[') + "1" +
                   std::string(40, ']') + "}");
    fs::create_directories(user + "/kernels/no-json");
    write_file(user + "/kernels/plain-file", "{}");
    // A named pipe in kernel.json's place is not a file to read: skipped, without waiting on it.
    fs::create_directories(user + "/kernels/pipe");
    // Opening a named pipe for reading normally blocks until a writer comes, so a listing that
    // opened it would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((user + "/kernels/pipe/kernel.json").c_str(), 0600), 0);

    const auto specs = list_kernel_specs();
    std::map<std::string, KernelSpec> by_name;
    // A later entry of the same name overwrites an earlier one, so a second python3 listed after
    // the user's would make the "Mine" check below fail.
    for (const auto& spec : specs) by_name[spec.name] = spec;
    EXPECT_FALSE(by_name.contains("two-values"));
    EXPECT_FALSE(by_name.contains("no-json"));
    EXPECT_FALSE(by_name.contains("plain-file"));
    EXPECT_FALSE(by_name.contains("pipe"));
    // Indexing with a name that was not listed inserts an empty KernelSpec, so a missing kernel
    // fails on its fields here.
    EXPECT_EQ(by_name["deep"].display_name, "Deep");
    EXPECT_EQ(by_name["only-argv"],
              (KernelSpec{"only-argv", "only-argv", "", {"python", "-f", "{connection_file}"}, InterruptMode::signal}));
    EXPECT_EQ(by_name["msg"].interrupt_mode, InterruptMode::message);
    EXPECT_EQ(by_name["capital"].interrupt_mode, InterruptMode::signal);
    EXPECT_EQ(by_name["python3"].display_name, "Mine");  // the user directory wins over /usr/share

    fs::remove_all(user + "/kernels/pipe");
    // The oracle: every kernelspec jupyter lists is ours too, with the same fields.
    const auto oracle = boost::json::parse(capture("jupyter kernelspec list --json 2>/dev/null"));
    // The comparison goes one way: a kernelspec that only our listing contains is not reported as
    // a difference.
    for (const auto& [name, entry] : oracle.at("kernelspecs").as_object()) {
        const std::string key(name);
        // jupyter reads these differently (and would wait on the pipe: it is taken away first).
        if (key == "two-values" || key == "only-argv" || key == "deep") continue;
        ASSERT_TRUE(by_name.contains(key)) << key;
        const auto& spec = entry.at("spec").as_object();
        EXPECT_EQ(by_name[key].display_name, spec.at("display_name").as_string()) << key;
        EXPECT_EQ(by_name[key].language, spec.at("language").as_string()) << key;
        std::vector<std::string> argv;
        for (const auto& a : spec.at("argv").as_array()) argv.emplace_back(a.as_string());
        EXPECT_EQ(by_name[key].argv, argv) << key;
    }
    // Compared as text, so the order of the fields on the wire is fixed as well as their values.
    EXPECT_EQ(zarvo::wire::to_json(by_name["msg"]),
              R"({"name":"msg","display_name":"Msg","language":"python","argv":["x"],"interrupt_mode":"message"})");
}

// Removal reports whether a kernelspec of that name was found. It takes away the kernel's own
// folder and leaves the kernels folder above it, and an empty argv does not keep a kernelspec from
// being found.
TEST(KernelspecDirs, RemoveTheFirstOfItsName) {
    Sandbox box;
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    write_spec(box.path("jd"), "gone", R"({"argv": []})");
    EXPECT_FALSE(remove_kernelspec("absent"));
    EXPECT_TRUE(remove_kernelspec("gone"));
    EXPECT_FALSE(fs::exists(box.path("jd/kernels/gone")));
    EXPECT_TRUE(fs::exists(box.path("jd/kernels")));
}

// Links are followed where the files exist. Paths that do not exist are still compared by their
// text once doubled and trailing slashes are evened out, so "/no//such/python/" equals
// "/no/such/python".
TEST(KernelspecDirs, SamePath) {
    Sandbox box;
    write_script(box.path("real/python"), "");
    fs::create_symlink(box.path("real/python"), box.path("link"));
    EXPECT_TRUE(same_path(box.path("real/python"), box.path("link")));
    EXPECT_TRUE(same_path("/no/such/python", "/no//such/python/"));
    EXPECT_FALSE(same_path("/no/such/python", "/no/such/python3"));
}

TEST(SynthesizedKernels, NamesMatchPythonsSipHash) {
    // CPython hashes bytes with SipHash-1-3 under zero keys when PYTHONHASHSEED=0; its hash() of
    // the hashed bytes, read as unsigned, is the oracle. The prefix's own bin/python is named by
    // the prefix alone; any other interpreter by the prefix and its own path.
    struct Case {
        std::string prefix;
        std::string interpreter;
        std::string hashed;
    };
    // Python allows only ASCII characters in a bytes literal, so the accented letter is spelled as
    // escapes that Python, not C++, turns into its two UTF-8 bytes.
    const std::string accented = "/very/long/prefix/with/more/than/sixteen/bytes/\\xc3\\xa9";
    // Each hashed part ends in a 0xff byte, which keeps the prefix and the interpreter path apart.
    // For "/usr" with "/usr/bin/python3" both parts are hashed; for "/x/.venv" the path
    // "/x/.venv//bin/python/" is recognised as the prefix's own python despite its extra slashes,
    // so only the prefix is.
    const Case cases[] = {
        {"/home/u/miniforge3/envs/ml", "/home/u/miniforge3/envs/ml/bin/python", "/home/u/miniforge3/envs/ml\\xff"},
        {"", "bin/python", "\\xff"},
        {"/x/.venv", "/x/.venv//bin/python/", "/x/.venv\\xff"},
        {"/very/long/prefix/with/more/than/sixteen/bytes/é",
         "/very/long/prefix/with/more/than/sixteen/bytes/é/bin/python", accented + "\\xff"},
        {"/usr", "/usr/bin/python3", "/usr\\xff/usr/bin/python3\\xff"},
        {"/usr", "/usr/bin/python3.11", "/usr\\xff/usr/bin/python3.11\\xff"},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        // Python's hash is signed, and the remainder by 2**64 turns a negative one into its
        // unsigned value. "%x" pads nothing, so a hash with leading zeros gives a shorter name.
        const std::string oracle = capture("PYTHONHASHSEED=0 /usr/bin/python3 -c 'print(\"%x\" % (hash(b\"" + c.hashed +
                                           "\") % 2**64), end=\"\")'");
        const std::string name = synthesized_kernel_name(c.prefix, c.interpreter);
        EXPECT_EQ(name, "python-" + oracle) << c.prefix << " " << c.interpreter;
        names.insert(name);
    }
    // A set keeps equal names once, so a smaller size would mean that two of the interpreters
    // share a name.
    EXPECT_EQ(names.size(), std::size(cases));
    EXPECT_EQ(siphash13(0, 0, ""), 0xd1fba762150c532cULL);
}

TEST(SynthesizedKernels, DisplayNames) {
    using zarvo::env_discovery::EnvironmentKind;
    struct Case {
        std::optional<std::string> version, name;
        EnvironmentKind kind;
        std::string shown;
    };
    // An empty version is left out like a missing one, but an empty name is still shown: "3.12"
    // with "" gives "Python 3.12 ('': store)". With neither version nor name, the system
    // interpreter is plain "Python".
    const Case cases[] = {
        {"3.11.8", "ml", EnvironmentKind::conda, "Python 3.11.8 ('ml': conda)"},
        {std::nullopt, std::nullopt, EnvironmentKind::system, "Python"},
        {"", ".venv", EnvironmentKind::virtualenv, "Python ('.venv': venv)"},
        {"3.12", "", EnvironmentKind::windows_store, "Python 3.12 ('': store)"},
    };
    for (const auto& c : cases) {
        RuntimeEnvironment env;
        env.version = c.version;
        env.name = c.name;
        env.kind = c.kind;
        EXPECT_EQ(synthesized_display_name(env), c.shown);
    }
}
