#include "lib.hpp"
#include "runtime/process_hygiene.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
    zarvo::runtime::process_hygiene();
    ::pthread_setname_np(::pthread_self(), "main");

    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "--version") {
            std::puts("zarvo 0.1.0");
            return 0;
        }
        if (flag == "--print-bindings") {
            std::fputs(zarvo::generate_bindings().c_str(), stdout);
            return 0;
        }
        if (flag == "--headless") headless = true;
    }
    if (headless) return zarvo::run_headless();
    std::fputs("zarvo: the window host is not built yet; use --headless\n", stderr);
    return 2;
}
