#pragma once
// Reports of the address, leak and undefined-behaviour sanitizers from a child the test starts,
// written into the test's own directory so the case that caused one fails with it. A program built
// without the sanitizers ignores the settings and writes nothing.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zarvo::testing {

/// Environment entries ("KEY=VALUE") that make an instrumented child stop at its first finding and
/// write it into a file under `dir` ("asan.PID", "ubsan.PID") instead of onto its standard error.
/// Leaks that third-party libraries keep for the life of the process are suppressed as in the test
/// command's own sanitizer pass.
inline std::vector<std::string> sanitizer_report_environment(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const char* source = std::getenv("ZARVO_SOURCE_DIR");
    const std::string suppressions = std::string(source ? source : ".") + "/tests/support/lsan-suppressions.txt";
    return {"ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=" + (dir / "asan").string(),
            "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=" + (dir / "ubsan").string(),
            "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions};
}

/// The text of every report written under `dir`, each after its file's name; empty when none was.
inline std::string sanitizer_reports(const std::filesystem::path& dir) {
    std::string text;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream report(it->path());
        text += "== " + it->path().filename().string() + "\n" +
                std::string(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>());
    }
    return text;
}

}  // namespace zarvo::testing
