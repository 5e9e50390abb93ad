#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct zip;

namespace zarvo::tabular {

/// Receives a member's decompressed bytes as they are produced.
class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    virtual void consume(const char* data, size_t size) = 0;
};

/// Limits on what a zip container may decompress to, whatever its headers claim.
struct ZipLimits {
    uint64_t per_member = uint64_t{512} << 20;
    uint64_t in_all = uint64_t{1} << 30;
};

/// A zip container opened for reading members by name, streamed: members stored, deflated or
/// bzip2-compressed through libzip, Zstandard members decompressed here with their CRC-32 checked.
/// Every failure is a `LoadError` (IO for the file itself, Zip for the container).
class ZipMemberReader {
public:
    explicit ZipMemberReader(const std::string& path, ZipLimits limits = {});
    ~ZipMemberReader();
    ZipMemberReader(const ZipMemberReader&) = delete;
    ZipMemberReader& operator=(const ZipMemberReader&) = delete;

    /// Whether the container holds a member of that name (ASCII case ignored).
    bool has(std::string_view name) const;

    /// Streams the member's bytes into `sink`; throws a Zip `LoadError` when the member is missing,
    /// damaged or decompresses past a limit.
    void read(std::string_view name, ChunkSink& sink);

private:
    int64_t locate(std::string_view name) const;
    void count(uint64_t member_bytes, size_t more, std::string_view name);
    void read_zstd(uint64_t index, std::string_view name, ChunkSink& sink);

    zip* archive_ = nullptr;
    ZipLimits limits_;
    uint64_t total_ = 0;
};

}  // namespace zarvo::tabular
