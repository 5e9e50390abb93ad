// The Python and R kernel extensions against real interpreters (a venv that sees Debian's
// ipykernel, Debian's R with IRkernel) and the scripted fake conda.

#include "../env_discovery/fixture.hpp"
#include "env_discovery/active_env_watcher.hpp"
#include "env_discovery/paths.hpp"
#include "failure_of.hpp"
#include "fake_conda.hpp"
#include "kernels/extensions/python.hpp"
#include "kernels/extensions/r.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "kernels/types.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace zarvo::kernels;
using namespace zarvo::env_discovery;
using namespace discovery_test;
using provision_test::FakeConda;
using provision_test::failure_of;

namespace {

// The UTF-8 bytes of the one-character ellipsis U+2026. It is spliced in between raw string
// literals, where a \x escape would stay plain text, and matches JSON that carries the character
// unescaped.
const std::string dots = "\xE2\x80\xA6";

// Points into `specs`, so a caller that reads the result has to keep the list in a local first. A
// temporary list will do where the result is just compared with nullptr.
const KernelSpec* spec_named(const std::vector<KernelSpec>& specs, const std::string& name) {
    for (const auto& spec : specs) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// Every file under `dir` by its path relative to it: its permissions and its bytes.
std::map<std::string, std::pair<fs::perms, std::string>> tree_of(const std::string& dir) {
    // Paths are keyed relative to `dir`, so that trees under two different roots can be compared
    // with ==.
    std::map<std::string, std::pair<fs::perms, std::string>> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string bytes;
        // A directory is entered with empty bytes, and a file that can't be read gets a marker, so
        // it does not pass for an empty one.
        if (entry.is_regular_file()) bytes = read_file(entry.path().string()).value_or("<unreadable>");
        tree[fs::relative(entry.path(), dir).string()] = {entry.status().permissions(), bytes};
    }
    return tree;
}

// The interpreters and the version stay unset; a test adds the ones it needs. Without a name the
// kernel is called after the prefix's last folder: "envs/bare" gives "zarvo-python-bare".
RuntimeEnvironment conda_environment(const std::string& prefix, std::optional<std::string> name) {
    RuntimeEnvironment env;
    env.kind = EnvironmentKind::conda;
    env.package_manager = PackageManager::conda;
    env.prefix = prefix;
    env.name = std::move(name);
    return env;
}

// Gives each test a sandbox of its own with the fake conda first on the PATH it hands to the
// extensions. Registration is judged by what lands under the sandbox's XDG_DATA_HOME, and progress
// by the JSON collected in `sent`.
class Extensions : public ::testing::Test {
protected:
    void SetUp() override {
        // Kernelspecs go to and are listed from the user data directory under XDG_DATA_HOME.
        box.env().set("XDG_DATA_HOME", box.path("xdg-data"));
    }

    std::string user_kernels() const { return box.path("xdg-data/jupyter/kernels"); }
    /// What the user's Jupyter data directory holds, by name.
    std::vector<std::string> jupyter_data_entries() const {
        std::vector<std::string> names;
        // directory_iterator throws on a missing directory, so one that was not created counts as
        // empty.
        if (!fs::exists(box.path("xdg-data/jupyter"))) return names;
        // Iteration order is unspecified. The tests compare with at most one name, so they need no
        // sorting; a longer list would.
        for (const auto& entry : fs::directory_iterator(box.path("xdg-data/jupyter"))) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Has to stay the first member: `conda` and `path_text` are built from its paths, and members
    // are initialized in the order they are declared.
    Sandbox box;
    FakeConda conda{box.path("bin")};
    // The fake's directory leads, so a search along this PATH meets it before a conda in the
    // system directories.
    std::string path_text = box.path("bin") + ":/usr/bin:/bin";
    std::vector<std::string> sent;

    // The callback holds `this` and appends to `sent`, so it must not outlive the test. Messages
    // of several installs in one test pile up in the same list.
    ProgressCallback record() {
        return [this](const InstallProgress& progress) { sent.push_back(zarvo::wire::to_json(progress)); };
    }
};

// Takes one kernel through its whole life with the real ipykernel. The name "Fixture Env" is
// lowered and hyphenated to "fixture-env" for the kernelspec's folder, but kept as it is in the
// display name.
TEST_F(Extensions, PythonInstallRegistersTheKernelAndUninstallRemovesIt) {
    const std::string prefix = box.path("envs/fixture");
    make_venv(prefix, "--system-site-packages");
    auto env = conda_environment(prefix, "Fixture Env");
    // Set by hand, and expected back in the display name "Python 3.11.2 (Fixture Env)" whichever
    // version the venv really runs.
    env.version = "3.11.2";
    env.runtime_paths.python = prefix + "/bin/python";
    PythonKernelExtension python;

    // True before any registration: the question is whether the package can be found, not whether
    // a kernelspec exists. The venv sees ipykernel through the system's site-packages.
    EXPECT_TRUE(run(python.is_installed(env)));
    // What a registration cut short with the application killed outright left aside goes too.
    write_file(box.path("xdg-data/jupyter/.zarvo-kernelspec-old/share/jupyter/kernels/old/kernel.json"), "{");
    run(python.install(env, path_text, record(), nullptr));
    // Stops the test here if nothing was reported, as front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(sent.empty());
    // The first and last messages are pinned as whole JSON texts; what conda reports in between is
    // left open.
    EXPECT_EQ(sent.front(), R"({"kind":"status","message":"Solving environment)" + dots + R"("})");
    EXPECT_EQ(sent.back(), R"({"kind":"status","message":"Registering kernel)" + dots + R"("})");

    // Kept in a local because `spec` points into it until the checks on argv are done.
    const auto specs = list_kernel_specs();
    const auto* spec = spec_named(specs, "zarvo-python-fixture-env");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->display_name, "Python 3.11.2 (Fixture Env)");
    EXPECT_EQ(spec->language, "python");
    ASSERT_FALSE(spec->argv.empty());
    EXPECT_EQ(spec->argv.front(), prefix + "/bin/python");
    EXPECT_TRUE(fs::exists(user_kernels() + "/zarvo-python-fixture-env/kernel.json"));
    // Written aside and moved into place, it is what ipykernel writes into the user's kernels itself,
    // byte for byte, and nothing of the writing is left beside it.
    const std::string own = box.path("own-data");
    // Builds the reference by letting ipykernel register itself under a second data home.
    // JUPYTER_DATA_DIR is dropped from the command's environment, since Jupyter prefers it to
    // XDG_DATA_HOME and the files would land elsewhere.
    run_or_fail("env -u JUPYTER_DATA_DIR XDG_DATA_HOME='" + own + "' '" + prefix +
                "/bin/python' -m ipykernel install --user --name zarvo-python-fixture-env"
                " --display-name 'Python 3.11.2 (Fixture Env)' > /dev/null 2>&1");
    // Permissions are compared along with the bytes, so a kernelspec moved into place with the
    // tighter mode of a temporary directory would fail here.
    EXPECT_EQ(tree_of(user_kernels()), tree_of(own + "/jupyter/kernels"));
    // "kernels" standing alone also proves that the stale .zarvo-kernelspec-old folder planted
    // before the install was cleared away.
    EXPECT_EQ(jupyter_data_entries(), std::vector<std::string>{"kernels"});

    run(python.uninstall(env, path_text, nullptr));
    EXPECT_EQ(spec_named(list_kernel_specs(), "zarvo-python-fixture-env"), nullptr);
    // The last call is looked at because the install logged its own before. Conda is addressed by
    // prefix, not by the environment's name.
    EXPECT_EQ(conda.calls().back(), (std::vector<std::string>{"remove", "-p", prefix, "-y", "ipykernel"}));
    // Already gone: removing it again is no error.
    run(python.uninstall(env, path_text, nullptr));
}

// The first environment to install takes the plain name and the second gets "-2". From then on
// each name has to follow its environment's interpreter through reinstalling and removal.
TEST_F(Extensions, TwoEnvironmentsOfOneNameKeepTheirOwnKernels) {
    // Two ".venv" folders made from one Python: both slug to "venv".
    std::vector<RuntimeEnvironment> envs;
    // The two prefixes differ in the parent folder alone, so the last folder can't tell them
    // apart.
    for (const char* project : {"first", "second"}) {
        const std::string prefix = box.path(std::string(project) + "/.venv");
        make_venv(prefix, "--system-site-packages");
        auto env = conda_environment(prefix, std::nullopt);
        env.runtime_paths.python = prefix + "/bin/python";
        envs.push_back(env);
    }
    const RuntimeEnvironment& first = envs[0];
    const RuntimeEnvironment& second = envs[1];
    const PythonKernelExtension python;
    const auto started_by = [](const std::string& name) {
        const auto specs = list_kernel_specs();
        const auto* spec = spec_named(specs, name);
        return spec && !spec->argv.empty() ? spec->argv.front() : std::string("<none>");
    };

    run(python.install(first, path_text, record(), nullptr));
    run(python.install(second, path_text, record(), nullptr));
    EXPECT_EQ(started_by("zarvo-python-venv"), *first.runtime_paths.python);
    EXPECT_EQ(started_by("zarvo-python-venv-2"), *second.runtime_paths.python);

    // Installing again keeps each environment's one kernel.
    run(python.install(first, path_text, record(), nullptr));
    // "zarvo-python-venv-2" is taken by now, but by this same environment, so it has to be reused.
    // Picking the next free name would leave a third kernel and break the list below.
    run(python.install(second, path_text, record(), nullptr));
    std::vector<std::string> ours;
    for (const auto& spec : list_kernel_specs()) {
        // Kernels the machine itself has registered may be listed too; the prefix keeps them out
        // of the count.
        if (spec.name.starts_with("zarvo-")) ours.push_back(spec.name);
    }
    // Sorted so that the check does not depend on the order of the listing.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"zarvo-python-venv", "zarvo-python-venv-2"}));

    // Both names derive from "venv", so removal has to find the kernelspec that starts this
    // environment's interpreter. Going by the plain name would delete the first environment's
    // kernel.
    run(python.uninstall(second, path_text, nullptr));
    EXPECT_EQ(started_by("zarvo-python-venv"), *first.runtime_paths.python);
    EXPECT_EQ(spec_named(list_kernel_specs(), "zarvo-python-venv-2"), nullptr);
    // Removing the kernel of an environment that has none leaves the other's alone.
    run(python.uninstall(second, path_text, nullptr));
    EXPECT_EQ(started_by("zarvo-python-venv"), *first.runtime_paths.python);
}

// The package is really put in with pip, so that its removal can be seen on disk once conda
// answers that it does not have it.
TEST_F(Extensions, PythonUninstallFallsBackToPipWhenCondaDoesNotHaveIt) {
    const std::string prefix = box.path("envs/pip-installed");
    make_venv(prefix, "--system-site-packages");
    // A wheel built on the spot, together with --no-index below, keeps pip off the network.
    const std::string wheel = build_local_wheel("ipykernel", box.path("build"));
    run_or_fail("'" + prefix + "/bin/python' -m pip install --no-index -q '" + wheel + "'");
    std::vector<std::string> sites;
    find_site_packages_dirs(prefix, sites);
    ASSERT_FALSE(sites.empty());
    const std::string module = sites.front() + "/ipykernel.py";
    // Checked beforehand; otherwise the later check that the module is gone would pass even if it
    // had never been installed.
    ASSERT_TRUE(fs::exists(module));
    // Its argv names a bare "python" rather than this venv's interpreter, and the uninstall is
    // still expected to remove it by its name.
    write_file(user_kernels() + "/zarvo-python-pip-installed/kernel.json", R"({"argv": ["python"]})");

    auto env = conda_environment(prefix, std::nullopt);
    env.runtime_paths.python = prefix + "/bin/python";
    conda.set_mode("not-found");
    run(PythonKernelExtension().uninstall(env, path_text, nullptr));
    EXPECT_FALSE(fs::exists(module));
    EXPECT_FALSE(fs::exists(user_kernels() + "/zarvo-python-pip-installed"));
}

TEST_F(Extensions, PythonRegistrationFailureNamesTheStep) {
    const std::string prefix = box.path("envs/bare");
    make_venv(prefix);  // no ipykernel to register
    auto env = conda_environment(prefix, std::nullopt);
    env.runtime_paths.python = prefix + "/bin/python";
    EXPECT_FALSE(run(PythonKernelExtension().is_installed(env)));
    // The fake conda's install succeeds without giving the venv a module, so the failure comes
    // from the real interpreter, whose error text is passed on behind the name of the step.
    const std::string error = failure_of(PythonKernelExtension().install(env, path_text, record(), nullptr));
    EXPECT_TRUE(error.starts_with("ipykernel install failed: ")) << error;
    EXPECT_NE(error.find("No module named ipykernel"), std::string::npos) << error;
    // The failure arrives as the exception alone; no further progress message follows the step
    // that failed.
    EXPECT_EQ(sent.back(), R"({"kind":"status","message":"Registering kernel)" + dots + R"("})");
    // The package stays installed; no kernelspec was written.
    EXPECT_EQ(spec_named(list_kernel_specs(), "zarvo-python-bare"), nullptr);
}

// IRkernel's registration ends well whatever jupyter's copy did: a registration that wrote no
// kernelspec is no registered kernel.
TEST_F(Extensions, ARegistrationThatWritesNoKernelspecFails) {
    const std::string prefix = box.path("envs/quiet");
    // Exits 0 whatever it is asked, so the registration command looks successful. Looking for the
    // kernelspec afterwards is what exposes it.
    write_script(prefix + "/bin/python", "#!/bin/sh\nexit 0\n");
    auto env = conda_environment(prefix, "quiet");
    env.runtime_paths.python = prefix + "/bin/python";
    EXPECT_EQ(failure_of(PythonKernelExtension().install(env, path_text, record(), nullptr)),
              "ipykernel install failed: it wrote no kernelspec zarvo-python-quiet");
    EXPECT_EQ(spec_named(list_kernel_specs(), "zarvo-python-quiet"), nullptr);
    // Not even the folder used for writing aside may be left behind after the failure.
    EXPECT_EQ(jupyter_data_entries(), std::vector<std::string>{});
}

// A failing conda ends the install before registration. The venv does see an ipykernel, so going
// on regardless would have registered a kernel.
TEST_F(Extensions, InstallStopsWhereCondaFailed) {
    const std::string prefix = box.path("envs/fixture");
    make_venv(prefix, "--system-site-packages");
    auto env = conda_environment(prefix, "fixture");
    env.runtime_paths.python = prefix + "/bin/python";
    conda.set_mode("fail");
    EXPECT_EQ(failure_of(PythonKernelExtension().install(env, path_text, record(), nullptr)),
              "conda install ipykernel failed: CondaHTTPError: HTTP 000 CONNECTION FAILED");
    // One message means that "Registering kernel" was not announced.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(spec_named(list_kernel_specs(), "zarvo-python-fixture"), nullptr);
}

TEST_F(Extensions, MissingInterpreterIsRefusedBeforeAnythingRuns) {
    const auto env = conda_environment(box.path("envs/empty"), "empty");
    struct Case {
        // A reference, so the two extensions are declared ahead of the table and outlive it.
        const KernelExtension& extension;
        bool install;
        std::string error;
    };
    const PythonKernelExtension python;
    const RKernelExtension r;
    const Case cases[] = {
        {python, true, "unavailable: this environment has no Python interpreter to install a kernel into"},
        {python, false, "unavailable: this environment has no Python interpreter"},
        {r, true, "unavailable: this environment has no R interpreter to install a kernel into"},
        {r, false, "unavailable: this environment has no R interpreter"},
    };
    for (const auto& c : cases) {
        const std::string error = c.install ? failure_of(c.extension.install(env, path_text, record(), nullptr))
                                            : failure_of(c.extension.uninstall(env, path_text, nullptr));
        EXPECT_EQ(error, c.error);
        // Asking is no error where installing is: without an interpreter the answer is plain
        // false.
        EXPECT_FALSE(run(c.extension.is_installed(env)));
    }
    // No progress and no conda call shows that the interpreter is checked before the first step,
    // for installing and uninstalling alike.
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(conda.calls().empty());
}

TEST_F(Extensions, RInstallRegistersTheKernelThroughIRkernelAndUninstallRemovesIt) {
    const std::string prefix = box.path("envs/r-env");
    fs::create_directories(prefix + "/bin");
    // Links to the system's R, so its IRkernel is found. Rscript is linked as well because the
    // extension runs the one beside R.
    fs::create_symlink("/usr/bin/R", prefix + "/bin/R");
    fs::create_symlink("/usr/bin/Rscript", prefix + "/bin/Rscript");
    auto env = conda_environment(prefix, "R stats");
    env.runtime_paths.r = prefix + "/bin/R";
    RKernelExtension r;

    EXPECT_TRUE(run(r.is_installed(env)));
    run(r.install(env, path_text, record(), nullptr));
    EXPECT_EQ(sent.back(), R"({"kind":"status","message":"Registering kernel)" + dots + R"("})");
    EXPECT_EQ(conda.calls().front(),
              (std::vector<std::string>{"install", "-p", prefix, "-c", "conda-forge", "-y", "--json", "r-irkernel"}));
    const auto specs = list_kernel_specs();
    // The first "r" is the language and "r-stats" is the slug of "R stats". With no version set,
    // the display name is just "R (R stats)".
    const auto* spec = spec_named(specs, "zarvo-r-r-stats");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->display_name, "R (R stats)");
    EXPECT_EQ(spec->language, "R");
    EXPECT_TRUE(fs::exists(user_kernels() + "/zarvo-r-r-stats/kernel.json"));
    EXPECT_EQ(jupyter_data_entries(), std::vector<std::string>{"kernels"});

    run(r.uninstall(env, path_text, nullptr));
    EXPECT_EQ(spec_named(list_kernel_specs(), "zarvo-r-r-stats"), nullptr);
}

TEST_F(Extensions, RProbesAndRemovesWithTheRscriptBesideR) {
    // A stand-in Rscript that logs its arguments: removing Debian's IRkernel for real is not a test.
    const std::string prefix = box.path("opt/env");
    const std::string log = box.path("rscript.log");
    // Writes one argument per line and appends, so the log keeps several runs in order. It exits
    // 0, which the probe takes as a yes.
    write_script(prefix + "/bin/Rscript", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + log + "'; done\n");
    auto env = conda_environment(prefix, "stats");
    // This file is not created: the path just serves to find Rscript in the same folder.
    env.runtime_paths.r = prefix + "/bin/R";
    write_file(user_kernels() + "/zarvo-r-stats/kernel.json", R"({"argv": ["R"]})");

    EXPECT_TRUE(run(RKernelExtension().is_installed(env)));
    conda.set_mode("missing");
    run(RKernelExtension().uninstall(env, path_text, nullptr));
    // Two runs of "-e" plus an expression: first the probe, then R's own removal, which is reached
    // because conda could not remove the package. Nothing else may have been run through Rscript.
    EXPECT_EQ(*read_file(log),
              "-e\nif (!requireNamespace(\"IRkernel\", quietly = TRUE)) quit(status = 1)\n"
              "-e\nif (requireNamespace(\"IRkernel\", quietly = TRUE)) remove.packages(\"IRkernel\")\n");
    EXPECT_FALSE(fs::exists(user_kernels() + "/zarvo-r-stats"));
}

}  // namespace
