// Kernel discovery twice over the same machine: the second asks no interpreter anything, and an
// interpreter or a package folder that changed in between is asked again.
#include "../env_discovery/fixture.hpp"
#include "kernels/kernel_discovery.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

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
    return std::any_of(kernels.begin(), kernels.end(), [&](const JupyterKernel& kernel) { return kernel.name == name; });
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
               R"({"argv": [")" + registered + R"(/bin/python", "-m", "ipykernel_launcher"], "display_name": "R",)"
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
