#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::tabular::testing {

/// One member of a zip written by `build_zip`: stored (method 0) or Zstandard-compressed (method 93).
struct ZipEntry {
    std::string name;
    std::string data;
    uint16_t method = 0;
    bool corrupt_crc = false;  // write a wrong CRC-32 to provoke the check
};

/// The bytes of a zip container holding `entries`, written by hand because no tool here writes
/// Zstandard members.
std::string build_zip(const std::vector<ZipEntry>& entries);

}  // namespace zarvo::tabular::testing
