// Every test executable knows where the sources and the build tree are, whether ctest or a person
// runs it: the variables are set before main unless the caller set them already.
#include <cstdlib>

namespace {

const bool test_directories_known = [] {
    setenv("ZARVO_SOURCE_DIR", ZARVO_TEST_SOURCE_DIR, 0);
    setenv("ZARVO_BINARY_DIR", ZARVO_TEST_BINARY_DIR, 0);
    return true;
}();

}  // namespace
