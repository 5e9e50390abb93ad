/*
 * Builds a Zip archive in memory, member by member, so that tests can have Zstandard members and
 * wrong checksums. For each entry the local header and data go to the output while a matching
 * directory record is gathered on the side. The directory follows the last member, and the end
 * record points back to it.
 */
#include "zip_writer.hpp"

#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace zarvo::tabular::testing {
namespace {

// Zip numbers are little-endian, so the low byte goes first: 0x1234 is written as 34 12.
void u16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void u32(std::string& out, uint32_t v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
}

}  // namespace

std::string build_zip(const std::vector<ZipEntry>& entries) {
    std::string out, directory;
    for (const auto& e : entries) {
        std::string payload = e.data;
        if (e.method == 93) {
            // Sized for the worst case first, then cut to the length really written.
            payload.resize(ZSTD_compressBound(e.data.size()));
            const size_t n = ZSTD_compress(payload.data(), payload.size(), e.data.data(), e.data.size(), 3);
            if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
            payload.resize(n);
        }
        // The checksum covers the data before compression, as Zip requires.
        uint32_t crc = static_cast<uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        // Inverting all bits guarantees a different value.
        if (e.corrupt_crc) crc ^= 0xFFFFFFFFu;
        // Must be taken before the header is added, as the directory record points to its start.
        const auto offset = static_cast<uint32_t>(out.size());
        // Version 6.3 is the one that defines method 93.
        const uint32_t version = e.method == 93 ? 63 : 20;
        u32(out, 0x04034b50);
        u16(out, version);
        u16(out, 0);  // flags
        u16(out, e.method);
        u16(out, 0);     // time
        u16(out, 0x21);  // date: 1980-01-01
        u32(out, crc);
        u32(out, static_cast<uint32_t>(payload.size()));
        u32(out, static_cast<uint32_t>(e.data.size()));
        u16(out, static_cast<uint32_t>(e.name.size()));
        u16(out, 0);
        out += e.name;
        out += payload;

        // Repeats the local header's values; readers find members through this copy.
        u32(directory, 0x02014b50);
        u16(directory, version);
        u16(directory, version);
        u16(directory, 0);
        u16(directory, e.method);
        u16(directory, 0);
        u16(directory, 0x21);
        u32(directory, crc);
        u32(directory, static_cast<uint32_t>(payload.size()));
        u32(directory, static_cast<uint32_t>(e.data.size()));
        u16(directory, static_cast<uint32_t>(e.name.size()));
        u16(directory, 0);  // extra
        u16(directory, 0);  // comment
        u16(directory, 0);  // disk
        u16(directory, 0);  // internal attributes
        u32(directory, 0);  // external attributes
        u32(directory, offset);
        directory += e.name;
    }
    // Taken before the directory is appended, so it marks where the directory begins.
    const auto directory_offset = static_cast<uint32_t>(out.size());
    out += directory;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // The count appears twice, for this disk and for the whole archive. It has 16 bits, so at most
    // 65535 entries fit.
    u16(out, static_cast<uint32_t>(entries.size()));
    u16(out, static_cast<uint32_t>(entries.size()));
    u32(out, static_cast<uint32_t>(directory.size()));
    u32(out, directory_offset);
    u16(out, 0);
    return out;
}

}  // namespace zarvo::tabular::testing
