#include "host/app_config.hpp"
#include "host/startup_trace.hpp"
#include "host/window_module.hpp"
#include "lib.hpp"
#include "runtime/process_hygiene.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

int main(int argc, char** argv) {
    zarvo::host::startup_mark("main");
    zarvo::runtime::process_hygiene();
    // A large kernel output crosses buffers of its own size: its frame, its parsed text and the
    // line or message it is written into. Left to itself, the allocator maps each of them fresh and
    // unmaps it on free, so every 20 MiB output faulted in some fifteen thousand new pages. Buffers
    // below the largest threshold it allows (32 MiB) now come from its heaps, and up to 64 MiB of
    // free heap is kept for the next output instead of going back to the system.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    ::pthread_setname_np(::pthread_self(), "main");

    bool headless = false;
    bool automation = false;
    bool serve = false;
    std::string dialog_answers;
    std::string dialog_log;
    zarvo::host::UpdaterOverrides updates;
    std::vector<std::string> arguments(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "--version") {
            std::printf("zarvo %.*s\n", static_cast<int>(zarvo::host::app_version.size()),
                        zarvo::host::app_version.data());
            return 0;
        }
        if (flag == "--print-bindings") {
            std::fputs(zarvo::generate_bindings().c_str(), stdout);
            return 0;
        }
        if (flag == "--has-window-host") {
            const auto module = zarvo::host::load_window_module();
            if (const auto* problem = std::get_if<std::string>(&module)) {
                std::fprintf(stderr, "zarvo: %s\n", problem->c_str());
                return 1;
            }
            return 0;
        }
        if (flag == "--headless") headless = true;
        if (flag == "--automation") automation = true;
        if (flag == "--serve") serve = true;
        if (flag == "--dialog-answers" && i + 1 < argc) dialog_answers = argv[++i];
        if (flag == "--dialog-log" && i + 1 < argc) dialog_log = argv[++i];
        if (flag == "--updater-endpoint" && i + 1 < argc) updates.endpoint = argv[++i];
        if (flag == "--updater-pubkey" && i + 1 < argc) updates.pubkey = argv[++i];
        if (flag == "--updater-ca" && i + 1 < argc) updates.ca_file = argv[++i];
    }
    // Another update server or key is for the test hosts only: a normal start trusts the built-in ones.
    if (!updates.empty() && !serve && !automation) {
        std::fputs("zarvo: the --updater-* options need --serve or --automation\n", stderr);
        return 2;
    }
    if (headless) return zarvo::run_headless();
    if (serve) return zarvo::run_serve(dialog_answers, updates);
    return zarvo::run_window(arguments, automation, dialog_answers, dialog_log, updates);
}
