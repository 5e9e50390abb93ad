/*
 * Opens a Zip archive with libzip and streams a member's decompressed bytes to a ChunkSink in
 * pieces. Each piece is counted against the per-member and overall limits before the sink sees it.
 * Members compressed with zstd take a separate path when libzip was built without that method, and
 * that path does its own decompression, size check and CRC check. Failures surface as LoadError,
 * of kind io for the file itself and kind zip for the archive's content.
 */
#include "tabular/zip_member_reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "tabular/load_error.hpp"
#include "tabular/os_error.hpp"

namespace zarvo::tabular {
namespace {

constexpr int32_t zstd_method = 93;
constexpr size_t chunk_size = 1 << 16;

std::string libzip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The largest unit that divides evenly is used, so the text is exact: 2147483648 bytes read "2
// GiB", while 1.5 GiB reads "1536 MiB".
std::string limit_text(uint64_t bytes) {
    if (bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct DStreamFree {
    void operator()(ZSTD_DStream* s) const { ZSTD_freeDStream(s); }
};

}  // namespace

ZipMemberReader::ZipMemberReader(const std::string& path, ZipLimits limits) : limits_(limits) {
    // Open the file ourselves first so that a missing or unreadable file reports the system's text.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw LoadError(LoadErrorKind::io, os_error_text(errno));
    int error = 0;
    zip_source_t* source = nullptr;
    zip_error_t zerror;
    zip_error_init(&zerror);
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        // Saved first because close may overwrite errno.
        const int e = errno;
        ::close(fd);
        throw LoadError(LoadErrorKind::io, os_error_text(e));
    }
    // Once created, the source owns `file` and closes it when freed; if creation fails, the file
    // is still ours to close. The length -1 means up to the end of the file.
    source = zip_source_filep_create(file, 0, -1, &zerror);
    if (!source) {
        std::fclose(file);
        // Copied before zip_error_fini, which may free the message.
        const std::string text = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        throw LoadError(LoadErrorKind::io, text);
    }
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &zerror);
    if (!archive_) {
        error = zip_error_code_zip(&zerror);
        const int system = zip_error_code_system(&zerror);
        // A successful open hands the source to the archive; after a failed one it must be freed
        // here. The destructor does not run when the constructor throws.
        zip_source_free(source);
        zip_error_fini(&zerror);
        // Read and open failures carry a system error, whose text is reported; other codes
        // describe the archive itself.
        if (error == ZIP_ER_READ || error == ZIP_ER_OPEN) throw LoadError(LoadErrorKind::io, os_error_text(system));
        throw LoadError(LoadErrorKind::zip, "invalid Zip archive: " + libzip_error_text(error));
    }
    zip_error_fini(&zerror);
}

ZipMemberReader::~ZipMemberReader() {
    // Discarding closes the archive without trying to write anything back.
    if (archive_) zip_discard(archive_);
}

int64_t ZipMemberReader::locate(std::string_view name) const {
    const std::string n(name);
    // An exact match is preferred, so of two members differing only in case the one named is
    // found; ignoring case is the fallback.
    int64_t index = zip_name_locate(archive_, n.c_str(), 0);
    if (index < 0) index = zip_name_locate(archive_, n.c_str(), ZIP_FL_NOCASE);
    return index;
}

bool ZipMemberReader::has(std::string_view name) const { return locate(name) >= 0; }

// `member_bytes` is what the member gave before this piece. Reaching a limit exactly is allowed:
// with a limit of 100 and 90 bytes so far, 10 more pass and 11 throw. `total_` runs over the
// reader's whole life, so reading a member twice counts it twice.
void ZipMemberReader::count(uint64_t member_bytes, size_t more, std::string_view name) {
    if (member_bytes + more > limits_.per_member)
        throw LoadError(LoadErrorKind::zip, "member " + std::string(name) + " decompresses to more than the limit of " +
                                                limit_text(limits_.per_member));
    total_ += more;
    if (total_ > limits_.in_all)
        throw LoadError(LoadErrorKind::zip, "the workbook decompresses to more than the limit of " +
                                                limit_text(limits_.in_all) + " in all");
}

void ZipMemberReader::read(std::string_view name, ChunkSink& sink) {
    const int64_t index = locate(name);
    if (index < 0) throw LoadError(LoadErrorKind::zip, "specified file not found in archive: " + std::string(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<uint64_t>(index), 0, &st) != 0)
        throw LoadError(LoadErrorKind::zip, std::string(name) + ": " + zip_strerror(archive_));
    // The second argument 0 asks about decompression support. When libzip can decode zstd itself,
    // the ordinary path below is used.
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == zstd_method &&
        !zip_compression_method_supported(zstd_method, 0)) {
        read_zstd(static_cast<uint64_t>(index), name, sink);
        return;
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, static_cast<uint64_t>(index), 0));
    if (!file) throw LoadError(LoadErrorKind::zip, std::string(name) + ": " + zip_strerror(archive_));
    std::vector<char> buffer(chunk_size);
    uint64_t produced = 0;
    for (;;) {
        const int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw LoadError(LoadErrorKind::zip,
                            std::string(name) + ": " + zip_error_strerror(zip_file_get_error(file.get())));
        if (n == 0) break;
        count(produced, static_cast<size_t>(n), name);
        produced += static_cast<uint64_t>(n);
        // The buffer is overwritten by the next read, so a sink must use or copy the bytes before
        // it returns.
        sink.consume(buffer.data(), static_cast<size_t>(n));
    }
}

void ZipMemberReader::read_zstd(uint64_t index, std::string_view name, ChunkSink& sink) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(archive_, index, 0, &st);
    // ZIP_FL_COMPRESSED delivers the bytes as stored, so the size and CRC of the decompressed data
    // have to be checked at the end of this method.
    std::unique_ptr<zip_file_t, FileCloser> raw(zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED));
    if (!raw) throw LoadError(LoadErrorKind::zip, std::string(name) + ": " + zip_strerror(archive_));
    std::unique_ptr<ZSTD_DStream, DStreamFree> stream(ZSTD_createDStream());
    if (!stream) throw LoadError(LoadErrorKind::zip, std::string(name) + ": zstd: out of memory");
    ZSTD_initDStream(stream.get());
    std::vector<char> in_buffer(chunk_size), out_buffer(ZSTD_DStreamOutSize());
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t produced = 0;
    // ZSTD_decompressStream returns 0 when a frame is fully decoded and flushed, and otherwise a
    // positive hint or an error. Starting at 1 makes a member with no input at all end as
    // truncated.
    size_t last = 1;  // 0 once a frame has ended
    bool any_input = false;
    for (;;) {
        const int64_t n = zip_fread(raw.get(), in_buffer.data(), in_buffer.size());
        if (n < 0)
            throw LoadError(LoadErrorKind::zip,
                            std::string(name) + ": " + zip_error_strerror(zip_file_get_error(raw.get())));
        if (n == 0) break;
        any_input = true;
        ZSTD_inBuffer in{in_buffer.data(), static_cast<size_t>(n), 0};
        // One input chunk can fill the output buffer many times, so the decoder is called until it
        // has taken all of the chunk. A further frame in the data is decoded in the same way.
        while (in.pos < in.size) {
            ZSTD_outBuffer out{out_buffer.data(), out_buffer.size(), 0};
            last = ZSTD_decompressStream(stream.get(), &out, &in);
            if (ZSTD_isError(last))
                throw LoadError(LoadErrorKind::zip, std::string(name) + ": zstd: " + ZSTD_getErrorName(last));
            if (out.pos > 0) {
                count(produced, out.pos, name);
                produced += out.pos;
                crc = crc32(crc, reinterpret_cast<const Bytef*>(out_buffer.data()), static_cast<uInt>(out.pos));
                sink.consume(out_buffer.data(), out.pos);
            }
        }
    }
    // Drain what the decoder still holds.
    for (;;) {
        ZSTD_inBuffer in{nullptr, 0, 0};
        ZSTD_outBuffer out{out_buffer.data(), out_buffer.size(), 0};
        // A finished frame has nothing left to flush, and without any input there is nothing to
        // drain.
        if (last == 0 || !any_input) break;
        last = ZSTD_decompressStream(stream.get(), &out, &in);
        if (ZSTD_isError(last))
            throw LoadError(LoadErrorKind::zip, std::string(name) + ": zstd: " + ZSTD_getErrorName(last));
        // No output without new input means the decoder is waiting for bytes that do not exist;
        // `last` stays nonzero and the check below reports it.
        if (out.pos == 0) break;
        count(produced, out.pos, name);
        produced += out.pos;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out_buffer.data()), static_cast<uInt>(out.pos));
        sink.consume(out_buffer.data(), out.pos);
    }
    // Tested before size and CRC, which a cut-off stream would normally fail too, so that the
    // message names the cause.
    if (last != 0) throw LoadError(LoadErrorKind::zip, std::string(name) + ": zstd: truncated compressed data");
    // The `valid` bits tell which directory fields are filled in, and only those are compared. By
    // now the sink has received all the data, so its results count only once read has returned
    // without throwing.
    if ((st.valid & ZIP_STAT_SIZE) && produced != st.size)
        throw LoadError(LoadErrorKind::zip, std::string(name) + ": uncompressed size does not match the directory");
    if ((st.valid & ZIP_STAT_CRC) && crc != st.crc)
        throw LoadError(LoadErrorKind::zip, std::string(name) + ": CRC error");
}

}  // namespace zarvo::tabular
