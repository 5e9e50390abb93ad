// Kernel discovery twice over the same machine: the second asks no interpreter and no tool anything,
// and an interpreter, a package folder or what a tool reads that changed in between is asked again.
#include "../env_discovery/fixture.hpp"
#include "kernels/kernel_discovery.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

using namespace zarvo::kernels;
using namespace discovery_test;

namespace {

std::string site_packages(const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(prefix + "/lib")) {
        if (entry.path().filename().string().starts_with("python")) return (entry.path() / "site-packages").string();
    }
    ADD_FAILURE() << "no site-packages in " << prefix;
    return "";
}

bool has_synthesized_kernel_of(const std::vector<JupyterKernel>& kernels, const std::string& prefix) {
    const std::string name = synthesized_kernel_name(prefix, prefix + "/bin/python");
    return std::any_of(kernels.begin(), kernels.end(),
                       [&](const JupyterKernel& kernel) { return kernel.name == name; });
}

}  // namespace

TEST(KernelDiscoveryProbeCache, SecondDiscoveryAsksNoInterpreterAndChangesAreAskedAgain) {
    Sandbox box;
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    const std::string ws = box.path("ws");
    // Copies, so every environment is an interpreter file of its own: ".venv" (which a kernelspec
    // names) and "venv" see Debian's ipykernel, "env" has none.
    const std::string registered = ws + "/.venv", synthesized = ws + "/venv", plain = ws + "/env";
    make_venv(registered, "--copies --system-site-packages");
    make_venv(synthesized, "--copies --system-site-packages");
    make_venv(plain, "--copies");
    write_file(box.path("jd/kernels/registered/kernel.json"),
               R"({"argv": [")" + registered +
                   R"(/bin/python", "-m", "ipykernel_launcher"], "display_name": "R",)"
                   R"( "language": "python"})");
    age_tree(box.path());
    // A PATH of nothing: no jupyter, no tools, no interpreters beyond the workspace's.
    const std::string path_text = box.path("nothing");

    const auto [first, started_first] = run_counting_children(discover_kernels_with_envs({ws}, path_text));
    const std::string answer = zarvo::wire::to_json(first, {.fail_on_invalid_utf8 = true});
    EXPECT_TRUE(has_synthesized_kernel_of(first, synthesized));
    EXPECT_FALSE(has_synthesized_kernel_of(first, plain));
    // At least three versions, two ipykernel probes (".venv" is covered) and the installer queries
    // of the two kernels with a workspace environment; the system's python3 and its kernelspec add theirs.
    EXPECT_GE(started_first, 7u);
    EXPECT_TRUE(fs::is_regular_file(probe_cache_file(box.home())));

    const auto [second, started_second] = run_counting_children(discover_kernels_with_envs({ws}, path_text));
    EXPECT_EQ(zarvo::wire::to_json(second, {.fail_on_invalid_utf8 = true}), answer);
    EXPECT_EQ(started_second, 0u);

    // A rewritten interpreter: its version and its ipykernel presence are asked again, nothing else.
    fs::last_write_time(plain + "/bin/python", fs::file_time_type::clock::now());
    const auto [third, started_third] = run_counting_children(discover_kernels_with_envs({ws}, path_text));
    EXPECT_EQ(zarvo::wire::to_json(third, {.fail_on_invalid_utf8 = true}), answer);
    EXPECT_EQ(started_third, 2u);

    // ipykernel installed into the plain environment (a stand-in package: the probe only imports it).
    write_file(site_packages(plain) + "/ipykernel/__init__.py", "");
    const auto [fourth, started_fourth] = run_counting_children(discover_kernels_with_envs({ws}, path_text));
    EXPECT_TRUE(has_synthesized_kernel_of(fourth, plain));
    EXPECT_GT(started_fourth, 0u);
}

// The two tools a discovery asks, poetry (its cache folder) and jupyter (its data folders), are
// asked once; afterwards only a change of what their answer depends on asks the one concerned again.
TEST(KernelDiscoveryProbeCache, ToolsAreAskedOnceAndAgainOnlyWhenWhatTheyReadChanged) {
    Sandbox box;
    box.env().set("POETRY_CACHE_DIR", std::nullopt);
    box.env().set("POETRY_CONFIG_DIR", std::nullopt);
    box.env().set("XDG_CONFIG_HOME", std::nullopt);
    // A PATH of the two tools alone (Debian's, through links, as a user's bin folder would hold them).
    fs::create_directories(box.path("tools"));
    fs::create_symlink("/usr/bin/poetry", box.path("tools/poetry"));
    fs::create_symlink("/usr/bin/jupyter", box.path("tools/jupyter"));
    fs::create_directories(box.path("ws"));
    // Poetry writes its configuration file the first time it runs; here it has run before.
    write_file(box.home() + "/.config/pypoetry/config.toml", "");
    age_tree(box.path());
    const std::string path_text = box.path("tools");
    const auto discover = [&] {
        return run_counting_children(discover_kernels_with_envs({box.path("ws")}, path_text));
    };

    const auto [first, started_first] = discover();
    EXPECT_GE(started_first, 2u);
    const auto [second, started_second] = discover();
    EXPECT_EQ(zarvo::wire::to_json(second), zarvo::wire::to_json(first));
    EXPECT_EQ(started_second, 0u);

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"a poetry setting in the environment", [&] { box.env().set("POETRY_CACHE_DIR", box.path("poetry-cache")); }},
        {"poetry's configuration file written",
         [&] {
             write_file(box.home() + "/.config/pypoetry/config.toml", "[virtualenvs]\nin-project = false\n");
             age_tree(box.home() + "/.config");
         }},
        {"a jupyter folder in the environment", [&] { box.env().set("JUPYTER_PATH", box.path("jupyter-path")); }},
        {"the jupyter program replaced",
         [&] {
             fs::remove(box.path("tools/jupyter"));
             write_script(box.path("tools/jupyter"),
                          "#!/usr/bin/python3\nimport sys\nfrom jupyter_core.command import main\nsys.exit(main())\n");
             age_tree(box.path("tools"));
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        const auto [changed, started_changed] = discover();
        EXPECT_EQ(started_changed, 1u);
        const auto [again, started_again] = discover();
        EXPECT_EQ(zarvo::wire::to_json(again), zarvo::wire::to_json(changed));
        EXPECT_EQ(started_again, 0u);
    }
}

// A virtual environment's "include-system-site-packages" decides whether the system's ipykernel
// is importable without changing the interpreter or any folder it imports from.
TEST(KernelDiscoveryProbeCache, AnEnvironmentThatTakesInOrLetsGoOfTheSystemsPackagesIsAskedAgain) {
    Sandbox box;
    box.env().set("JUPYTER_DATA_DIR", box.path("jd"));
    const std::string ws = box.path("ws");
    const std::string venv = ws + "/venv";
    make_venv(venv, "--copies");
    age_tree(box.path());
    const std::string path_text = box.path("nothing");
    const std::string config = venv + "/pyvenv.cfg";
    const auto set_system_packages = [&](bool included, std::chrono::hours age) {
        std::ifstream in(config, std::ios::binary);
        std::string kept, line;
        while (std::getline(in, line)) {
            if (!line.starts_with("include-system-site-packages")) kept += line + "\n";
        }
        in.close();
        std::ofstream(config, std::ios::binary | std::ios::trunc)
            << kept << "include-system-site-packages = " << (included ? "true" : "false") << "\n";
        // Settled in the past, so that what a discovery learns under it is kept.
        fs::last_write_time(config, fs::file_time_type::clock::now() - age);
    };

    const struct {
        bool included;
        std::chrono::hours age;
        bool offered;
    } steps[] = {{false, std::chrono::hours(5), false},
                 {true, std::chrono::hours(4), true},
                 {false, std::chrono::hours(3), false}};
    for (const auto& step : steps) {
        set_system_packages(step.included, step.age);
        // Twice: the second answers from what the first kept.
        for (int round = 0; round < 2; ++round) {
            const auto [kernels, started] = run_counting_children(discover_kernels_with_envs({ws}, path_text));
            EXPECT_EQ(has_synthesized_kernel_of(kernels, venv), step.offered)
                << "system packages " << (step.included ? "in" : "out") << ", discovery " << round + 1;
            if (round == 1) {
                EXPECT_EQ(started, 0u);
            }
        }
    }
}
