// Every test executable knows where the sources and the build tree are, whether ctest or a person
// runs it: the variables are set before main unless the caller set them already.
#include "support/test_directories.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

const bool test_directories_known = [] {
    setenv("ZARVO_SOURCE_DIR", ZARVO_TEST_SOURCE_DIR, 0);
    setenv("ZARVO_BINARY_DIR", ZARVO_TEST_BINARY_DIR, 0);
    return true;
}();

}  // namespace

namespace zarvo::testing {

std::filesystem::path make_temp_directory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        throw std::filesystem::filesystem_error("cannot create a temporary directory", pattern,
                                                std::error_code(errno, std::generic_category()));
    }
    return pattern;
}

}  // namespace zarvo::testing
