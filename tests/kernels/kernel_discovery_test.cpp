/*
 * Runs kernel discovery and installer detection on sandboxed folders holding real venvs, jupyter
 * and R, or shell scripts in their place. A discovery test points JUPYTER_DATA_DIR into the
 * sandbox and lays out kernelspecs and environments before it calls discover_kernels_with_envs
 * with workspace folders and a PATH, then looks the kernels up by name. A kernelspec should be
 * linked to the environment whose interpreter its argv starts, while an environment that has
 * ipykernel and no kernelspec should get a synthesized kernel. The closing tests call the
 * ipykernel probe and the installer query directly.
 */
#include "../env_discovery/fixture.hpp"
#include "env_discovery/paths.hpp"
#include "kernels/installer_detection.hpp"
#include "kernels/kernel_discovery.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

using namespace zarvo::kernels;
using namespace zarvo::env_discovery;
using namespace discovery_test;

namespace {

// What the interpreter a kernel starts reports as its environment.
std::string sys_prefix_of(const std::string& interpreter) {
    // The end="" leaves out the newline, so the output can be compared with a path as it is. The
    // path is single-quoted for the shell and must not contain a quote itself.
    const std::string command = "'" + interpreter + "' -c 'import sys; print(sys.prefix, end=\"\")'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    // Reads until fread returns 0, so a prefix longer than the buffer is put together from several
    // pieces.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// A PATH of the test's own holding only jupyter, so few interpreters are probed and none misses
// its deadline.
std::string jupyter_only_path(Sandbox& box) {
    fs::create_directories(box.path("bin"));
    // Throws if the link exists already, so this can be called once per sandbox; a test that needs
    // the PATH twice keeps the string.
    fs::create_symlink("/usr/bin/jupyter", box.path("bin/jupyter"));
    return box.path("bin");
}

// The result points into `kernels`, which must stay alive and unchanged while it is used.
const JupyterKernel* kernel_named(const std::vector<JupyterKernel>& kernels, const std::string& name) {
    for (const auto& kernel : kernels) {
        if (kernel.name == name) return &kernel;
    }
    return nullptr;
}

}  // namespace

// Puts the two kinds of kernel side by side: "linked" covers ws/env, whereas ws/.venv has no
// kernelspec and has to get a synthesized kernel.
TEST(KernelDiscovery, RegisteredKernelsLinkedAndSynthesizedOnesForIpykernelEnvironments) {
    Sandbox box;
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    const std::string ws = box.path("ws");
    // Copies rather than links, so each venv is an interpreter of its own and not /usr/bin/python3.
    make_venv(ws + "/.venv", "--copies --system-site-packages");  // sees Debian's ipykernel
    make_venv(ws + "/env", "--copies");                           // has no ipykernel
    // Lies outside the venv, so its own folder says nothing about the environment. The link has to
    // be followed to ws/env/bin/python to find it.
    fs::create_symlink(ws + "/env/bin/python", box.path("env-python"));
    write_file(
        box.path("jd/kernels/linked/kernel.json"),
        R"({"argv": [")" + box.path("env-python") + R"(", "-m", "ipykernel_launcher"], "display_name": "Linked"})");
    // Not valid JSON. The entry has to be skipped without spoiling the rest of the listing.
    write_file(box.path("jd/kernels/broken/kernel.json"), "{");

    const auto kernels = run(discover_kernels_with_envs({ws}, jupyter_only_path(box)));

    const auto* linked = kernel_named(kernels, "linked");
    ASSERT_NE(linked, nullptr);
    // The kernelspec gives no language, and none is guessed from its command.
    EXPECT_EQ(linked->language, "unknown");
    EXPECT_EQ(linked->source, KernelSource::registered);
    EXPECT_EQ(linked->spec_dir, box.path("jd/kernels/linked"));
    ASSERT_TRUE(linked->environment);
    // Linked by its interpreter alone: this venv has no ipykernel, which does not matter for a
    // registered kernel.
    EXPECT_EQ(linked->environment->prefix, ws + "/env");
    EXPECT_EQ(kernel_named(kernels, "broken"), nullptr);

    const auto* debian = kernel_named(kernels, "python3");
    ASSERT_NE(debian, nullptr);
    ASSERT_TRUE(debian->environment);
    EXPECT_EQ(debian->environment->python_path, "/usr/bin/python3");

    // The expected name comes from the function under the same prefix and interpreter, so the test
    // does not fix its format.
    const auto* synthesized = kernel_named(kernels, synthesized_kernel_name(ws + "/.venv", ws + "/.venv/bin/python"));
    ASSERT_NE(synthesized, nullptr);
    EXPECT_EQ(synthesized->display_name, "Python " + system_python_version() + " ('.venv': venv)");
    // "{connection_file}" stays a placeholder, as in a kernelspec on disk; it is filled in when
    // the kernel is started.
    EXPECT_EQ(synthesized->argv, (std::vector<std::string>{ws + "/.venv/bin/python", "-m", "ipykernel_launcher", "-f",
                                                           "{connection_file}"}));
    EXPECT_EQ(synthesized->source, KernelSource::synthesized);
    // No folder on disk stands behind a synthesized kernel. The JSON below has to say so with an
    // explicit null rather than leave the key out.
    EXPECT_EQ(synthesized->spec_dir, std::nullopt);
    // The env venv is covered by "linked"; /usr/bin/python3 by Debian's kernelspec.
    EXPECT_EQ(kernel_named(kernels, synthesized_kernel_name(ws + "/env", ws + "/env/bin/python")), nullptr);
    // Looks at the whole list, since a second kernel for the system's Python could carry a name
    // the test does not know.
    for (const auto& kernel : kernels) {
        EXPECT_FALSE(kernel.source == KernelSource::synthesized && kernel.environment &&
                     kernel.environment->python_path == "/usr/bin/python3");
    }
    // Registered kernels come first.
    bool seen_synthesized = false;
    // The flag stays set after the first synthesized kernel, so registered, synthesized,
    // synthesized passes, while synthesized, registered fails at the second.
    for (const auto& kernel : kernels) {
        if (kernel.source == KernelSource::synthesized) seen_synthesized = true;
        EXPECT_FALSE(seen_synthesized && kernel.source == KernelSource::registered) << kernel.name;
    }
    const std::string json = zarvo::wire::to_json(*synthesized, {.fail_on_invalid_utf8 = true});
    EXPECT_NE(json.find(R"("spec_dir":null,"source":"synthesized")"), std::string::npos) << json;
}

// Crosses linked and copied interpreters with and without ipykernel. The system's kernelspec must
// stay with /usr in all four, and a synthesized kernel appears in the two that see the package.
TEST(KernelDiscovery, SystemKernelspecStaysWithTheSystemPythonBesideWorkspaceVenvs) {
    // Debian's python3 kernelspec starts /usr/bin/python3; a workspace venv whose interpreter links
    // there is still an environment of its own, and gets a kernel that runs in it.
    struct Case {
        const char* options;
        bool sees_ipykernel;
    };
    // The entries without --copies are the delicate ones: their bin/python resolves to the
    // system's binary, so telling environments apart by the resolved path would merge them with
    // /usr.
    const Case cases[] = {
        {"--system-site-packages", true},
        {"--copies --system-site-packages", true},
        {"", false},
        {"--copies", false},
    };
    for (const auto& c : cases) {
        // A fresh sandbox per case, so no venv or kernelspec of the case before is found again.
        Sandbox box;
        box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
        // The delimiter is needed because the display name contains )" and would end a plain raw
        // string early.
        write_file(box.path("jd/kernels/system-python3/kernel.json"),
                   R"json({"argv": ["/usr/bin/python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"],
                           "display_name": "Python 3 (ipykernel)", "language": "python"})json");
        const std::string venv = box.path("ws/.venv");
        make_venv(venv, c.options);
        const auto kernels = run(discover_kernels_with_envs({box.path("ws")}, jupyter_only_path(box)));

        const auto* system = kernel_named(kernels, "system-python3");
        ASSERT_NE(system, nullptr) << c.options;
        ASSERT_TRUE(system->environment) << c.options;
        EXPECT_EQ(system->environment->kind, EnvironmentKind::system) << c.options;
        EXPECT_EQ(system->environment->prefix, "/usr") << c.options;

        const auto* own = kernel_named(kernels, synthesized_kernel_name(venv, venv + "/bin/python"));
        // Without ipykernel there is nothing to run, so the absence of a kernel is the expected
        // result and the remaining checks do not apply.
        if (!c.sees_ipykernel) {
            EXPECT_EQ(own, nullptr) << c.options;
            continue;
        }
        ASSERT_NE(own, nullptr) << c.options;
        ASSERT_TRUE(own->environment) << c.options;
        EXPECT_EQ(own->environment->prefix, venv) << c.options;
        EXPECT_EQ(own->display_name, "Python " + system_python_version() + " ('.venv': venv)") << c.options;
        // Python finds its venv from the path it is started by. Had argv held the link's target
        // instead, this would print /usr although the kernel is shown as the venv's.
        EXPECT_EQ(sys_prefix_of(own->argv.front()), venv) << c.options;
    }
}

// The three copies share one prefix, so a name made from the prefix alone would collide. The test
// wants distinct names, and the same ones on a second run.
TEST(KernelDiscovery, InterpretersSharingAFolderGetNamesOfTheirOwnOnEveryRun) {
    Sandbox box;
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    // Three interpreters in one folder, each a copy of the system's (which finds its library and
    // ipykernel from the copy), so each is an interpreter of its own.
    const std::string tools = box.path("tools/bin");
    fs::create_directories(tools);
    const std::string real = canonical_or_self("/usr/bin/python3");
    for (const char* name : {"python", "python3", "python3.99"}) fs::copy_file(real, tools + "/" + name);
    // Kept in a variable so that both runs search the same PATH, with the copies' folder ahead of
    // the one that holds jupyter.
    const std::string path_text = tools + ":" + jupyter_only_path(box);

    std::map<std::string, std::string> first;  // interpreter -> kernel name
    for (const auto& kernel : run(discover_kernels_with_envs({}, path_text))) {
        // Narrows the list to the copies; the machine's own interpreters may have synthesized
        // kernels as well.
        if (kernel.source == KernelSource::synthesized && kernel.argv.front().starts_with(tools)) {
            // emplace refuses a key it already has, so an interpreter listed twice fails here
            // instead of being hidden by the map.
            EXPECT_TRUE(first.emplace(kernel.argv.front(), kernel.name).second) << kernel.argv.front();
        }
    }
    // Has to stop the test on failure, because first[...] below would quietly insert an empty name
    // for a missing interpreter.
    ASSERT_EQ(first.size(), 3u);
    std::set<std::string> names;
    for (const auto& [interpreter, name] : first) names.insert(name);
    EXPECT_EQ(names.size(), 3u) << "one name per interpreter";
    // The folder's own bin/python keeps the name its prefix alone gives.
    EXPECT_EQ(first[tools + "/python"], synthesized_kernel_name(box.path("tools"), tools + "/python"));

    // Compared as interpreter and name pairs: two copies that swapped names between the runs would
    // fail, although the set of names stayed the same.
    std::map<std::string, std::string> second;
    for (const auto& kernel : run(discover_kernels_with_envs({}, path_text))) {
        if (kernel.source == KernelSource::synthesized && kernel.argv.front().starts_with(tools)) {
            second.emplace(kernel.argv.front(), kernel.name);
        }
    }
    EXPECT_EQ(second, first) << "the same names on the next run";
}

TEST(KernelDiscovery, RealIrkernelSpecLinkedToACondaPrefixThroughItsR) {
    Sandbox box;
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    // A real IRkernel kernelspec in a data directory that only jupyter reports (JUPYTER_PATH).
    run_or_fail("R --slave -e 'IRkernel::installspec(name=\"irfix\", displayname=\"R fixture\", prefix=\"" +
                box.path("rp") + "\")'");
    // Names the share/jupyter folder, not its "kernels" subfolder. The PATH passed to discovery
    // includes /usr/bin so that jupyter can be run and asked for its directories.
    box.env().set("JUPYTER_PATH", box.path("rp") + "/share/jupyter");
    const std::string r_home_bin = "/usr/lib/R/bin/R";
    const std::string prefix = box.path("conda/envs/rlang");
    fs::create_directories(prefix + "/bin");
    // The environment's R and the kernelspec's R resolve to this same file, and that is what ties
    // the kernel to the prefix.
    fs::create_symlink(r_home_bin, prefix + "/bin/R");
    // An entry as conda keeps it for an installed package, named package-version-build. It is what
    // makes the last check answer conda.
    write_file(prefix + "/conda-meta/r-irkernel-1.3.2-r42.json", "{}");
    fs::create_directories(box.home() + "/miniforge3");
    // Conda's list of known environments, one prefix per line. It makes the prefix discoverable,
    // as no workspace folder is passed.
    write_file(box.home() + "/.conda/environments.txt", prefix + "\n");

    const auto kernels = run(discover_kernels_with_envs({}, "/usr/bin"));
    const auto* ir = kernel_named(kernels, "irfix");
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->display_name, "R fixture");
    EXPECT_EQ(ir->language, "R");
    ASSERT_TRUE(ir->environment);
    EXPECT_EQ(ir->environment->prefix, prefix);
    // The environment says "r" while the kernel keeps the "R" of its kernelspec. For this R-only
    // environment, python_path holds the path of R.
    EXPECT_EQ(ir->environment->language, "r");
    EXPECT_EQ(ir->environment->python_path, prefix + "/bin/R");
    // Only "r" in lower case selects the R package, so conda's ledger is not consulted.
    EXPECT_EQ(ir->installer, KernelInstaller::unknown);
    // A copy with nothing but the language changed, so the different answer can come from its case
    // alone.
    JupyterKernel lower = *ir;
    lower.language = "r";
    EXPECT_EQ(run(jupyter_kernel_capability(lower, "/usr/bin")), KernelInstaller::conda);
}

// conda's R, like R's own install, is two copies of one launcher script: "bin/R", which the
// environment lists, and the R of R's home, "lib/R/bin/R", which IRkernel writes into the kernelspec.
TEST(KernelDiscovery, CondaRKernelLinkedToItsEnvironmentFromEitherCopyOfR) {
    struct Case {
        const char* what;
        const char* program;  // inside the prefix
        bool with_python;
    };
    const Case cases[] = {
        {"IRkernel's R of R's home, R-only prefix", "lib/R/bin/R", false},
        {"IRkernel's R of R's home, prefix with Python", "lib/R/bin/R", true},
        {"the listed launcher, R-only prefix", "bin/R", false},
        {"the listed launcher, prefix with Python", "bin/R", true},
    };
    for (const auto& c : cases) {
        Sandbox box;
        box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
        const std::string prefix = box.home() + "/miniforge3/envs/stats";
        // Both copies get the same text but remain two files, so their resolved paths differ.
        const std::string launcher = "#!/bin/sh\nexec /usr/lib/R/bin/R \"$@\"\n";
        write_script(prefix + "/bin/R", launcher);
        write_script(prefix + "/lib/R/bin/R", launcher);
        // A Python that never imports ipykernel, so no kernel is synthesized for it either way.
        if (c.with_python) write_script(prefix + "/bin/python", "#!/bin/sh\nexit 1\n");
        write_file(prefix + "/conda-meta/r-irkernel-1.3.2-r43hc72bb7e_0.json", "{}");
        // Together with the empty PATH below, this leaves conda's list and the miniforge3 folder
        // as the ways to find the prefix.
        write_file(box.home() + "/.conda/environments.txt", prefix + "\n");
        write_file(box.path("jd/kernels/zarvo-r-stats/kernel.json"),
                   R"({"argv": [")" + prefix + "/" + c.program +
                       R"json(", "--slave", "-e", "IRkernel::main()", "--args", "{connection_file}"],
                       "display_name": "R (stats)", "language": "R"})json");

        // The folder passed as PATH does not exist, so jupyter can't be asked and the kernelspec
        // has to be read from JUPYTER_DATA_DIR directly.
        const auto kernels = run(discover_kernels_with_envs({}, box.path("nothing")));
        const auto* r = kernel_named(kernels, "zarvo-r-stats");
        ASSERT_NE(r, nullptr) << c.what;
        ASSERT_TRUE(r->environment) << c.what;
        EXPECT_EQ(r->environment->prefix, prefix) << c.what;
        // The environment goes on listing bin/R even where the kernelspec starts lib/R/bin/R;
        // linking must not replace the interpreter.
        EXPECT_EQ(r->environment->runtime_paths.r, prefix + "/bin/R") << c.what;
    }
}

TEST(KernelDiscovery, NothingFoundIsAnEmptyList) {
    Sandbox box;
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    // An empty PATH: no jupyter, no tools, only what the fixed directories hold.
    const auto kernels = run(discover_kernels_with_envs({}, box.path("nothing")));
    for (const auto& kernel : kernels) {
        // Kernelspecs installed on the machine are allowed. A synthesized kernel has no spec_dir
        // and would fail, as would one from outside /usr.
        EXPECT_TRUE(kernel.spec_dir && kernel.spec_dir->starts_with("/usr/")) << kernel.name;
    }
}

TEST(KernelDiscovery, HangingImportIsNoKernel) {
    Sandbox box;
    // Sleeps far longer than the 300 ms it is given, so the probe has to give up and answer no.
    write_script(box.path("hang/bin/python"), "#!/bin/sh\nsleep 60\n");
    write_script(box.path("ok/bin/python"), "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(run(ipykernel_probe_with_timeout(box.path("hang/bin/python"), std::chrono::milliseconds(300))));
    // The exit status alone decides: the script prints nothing and imports nothing, yet counts as
    // having ipykernel.
    EXPECT_TRUE(run(ipykernel_probe_with_timeout(box.path("ok/bin/python"))));
    // An interpreter that can't be started is a no, not an error.
    EXPECT_FALSE(run(ipykernel_probe_with_timeout(box.path("missing/bin/python"))));
}

TEST(InstallerDetection, LedgerAndInstallerMarker) {
    Sandbox box;
    write_file(box.path("c/conda-meta/ipykernel-6.29.0-pyh.json"), "{}");
    // Bears the package's name but is not a .json record. It lies in the same folder to show that
    // such a file does not upset the search.
    write_file(box.path("c/conda-meta/ipykernel.txt"), "");
    EXPECT_TRUE(conda_meta_has(box.path("c"), "ipykernel"));
    EXPECT_FALSE(conda_meta_has(box.path("c"), "r-irkernel"));
    EXPECT_EQ(kernel_package("python"), "ipykernel");
    EXPECT_EQ(kernel_package("r"), "r-irkernel");
    // Names are matched by case, and an unknown language yields no package at all; this is why the
    // "R" kernel above gets no installer.
    EXPECT_EQ(kernel_package("R"), std::nullopt);

    // An interpreter whose ipykernel was installed by pip (a scripted stand-in answers the query).
    write_script(box.path("p/bin/python"), "#!/bin/sh\nprintf ' pip\\n'\n");
    // The prefix has no conda-meta folder, so the ledger can't answer and the interpreter is
    // asked. Its reply " pip" has a leading space and a newline, which have to be trimmed before
    // it is compared.
    JupyterKernel kernel;
    kernel.language = "python";
    RuntimeEnvironment env;
    env.prefix = box.path("p");
    env.runtime_paths.python = box.path("p/bin/python");
    kernel.environment = env;
    EXPECT_EQ(run(jupyter_kernel_capability(kernel, "/usr/bin")), KernelInstaller::pip);
    // The right word with a failing exit status must not count. Replacing the script in place also
    // shows that the earlier answer is not reused.
    write_script(box.path("p/bin/python"), "#!/bin/sh\necho pip; exit 1\n");
    EXPECT_EQ(run(jupyter_kernel_capability(kernel, "/usr/bin")), KernelInstaller::unknown);
    // Without an environment there is neither a ledger to read nor an interpreter to ask, and the
    // answer is unknown rather than an error.
    kernel.environment.reset();
    EXPECT_EQ(run(jupyter_kernel_capability(kernel, "/usr/bin")), KernelInstaller::unknown);
}
