/*
 * Builds paths below this test directory and reads whole files, binary and unchanged.
 */
#pragma once
// Where the committed fixtures of these tests live.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zarvo::link_metadata::testing {

// The environment variable, read at each call, wins over the path compiled in.
inline std::string source_path(const std::string& relative) {
    const char* source = std::getenv("ZARVO_SOURCE_DIR");
    return std::string(source ? source : ZARVO_TEST_SOURCE_DIR) + "/tests/link_metadata/" + relative;
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zarvo::link_metadata::testing
