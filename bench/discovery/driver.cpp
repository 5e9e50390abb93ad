// Runs one discovery command body and prints its wall time in milliseconds and its answer's size.
// Usage: driver list_kernel_specs | discover_environments <root>... | discover_kernels_with_envs <root>...
#include "env_discovery/commands.hpp"
#include "kernels/kernel_discovery.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "runtime/runtime.hpp"
#include "wire/writer.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Times one discovery call together with turning its answer into JSON, so the printed milliseconds
// cover both and the size is that JSON's length in bytes. The arguments and PATH are read before
// the clock starts, and an unset PATH is passed on as an empty string. list_kernel_specs is called
// directly, while the other branch drives its work to completion with block_on.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    std::vector<std::string> roots(argv + 2, argv + argc);
    const char* path = std::getenv("PATH");
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    if (command == "list_kernel_specs") {
        answer = zarvo::wire::to_json(zarvo::kernels::list_kernel_specs());
    } else {
        // Scoped to this branch, so building the runtime and tearing it down both count towards
        // the measured time.
        zarvo::runtime::Runtime rt(0, 2);
        if (command == "discover_environments") {
            answer =
                zarvo::wire::to_json(rt.block_on(zarvo::env_discovery::discover_environments(roots, path ? path : "")),
                                     {.fail_on_invalid_utf8 = true});
        } else {
            answer =
                zarvo::wire::to_json(rt.block_on(zarvo::kernels::discover_kernels_with_envs(roots, path ? path : "")),
                                     {.fail_on_invalid_utf8 = true});
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.2f %zu\n", ms, answer.size());
    if (std::getenv("ZARVO_BENCH_PRINT")) std::fprintf(stderr, "%s\n", answer.c_str());
    return 0;
}
