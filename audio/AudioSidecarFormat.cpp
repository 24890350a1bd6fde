// Reader of the analysis sidecar: a 32-byte little-endian "TQB1" header, then the payload.
//
//   offset 0  magic "TQB1"          offset 8   payload_size (u32)
//   offset 4  format_version (u16)  offset 12  json_size (u32, mode 1 only)
//   offset 6  mode (u8)             offset 16  crc32 of the stored payload (u32)
//   offset 32 payload: mode 0 the JSON text, mode 1 a zlib stream XOR-ed with kObscureKey
#include "audio/AudioSidecarFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kSidecarExtension[] = ".tessary_audio";
constexpr unsigned char kMagic[4] = {'T', 'Q', 'B', '1'};
constexpr size_t kHeaderBytes = 32;
constexpr uint16_t kFormatVersion = 1;
constexpr uint8_t kModePlain = 0;
constexpr uint8_t kModeObscuredZlib = 1;

constexpr uint64_t kMaxFileBytes = analysis_limits::kMaxTextBytes + kHeaderBytes;
// zlib's deflate cannot compress better than about 1032:1, so a json_size beyond that
// multiple of the payload is a lie that would only make us read on.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr size_t kInflateChunkBytes = 64 * 1024;

uint16_t readU16LE(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t readU32LE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool isTqbMagic(const unsigned char* p, size_t length) {
    return length >= sizeof kMagic && std::memcmp(p, kMagic, sizeof kMagic) == 0;
}

// Closes the descriptor on every return path.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Only regular files are read: a FIFO or a device named as a sidecar would block the
// render or never end. The file is opened without blocking so that opening a FIFO
// cannot hang before fstat has told what it is. Its size is checked before anything is
// allocated for it.
bool readEntireFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    bytes.clear();
    FileDescriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        error = "could not open sidecar: " + path;
        return false;
    }
    struct stat info;
    if (::fstat(file.fd, &info) != 0) {
        error = "read error on sidecar: " + path;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "sidecar is not a regular file: " + path;
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > kMaxFileBytes) {
        error = "sidecar too large: " + std::to_string(size) + " bytes, limit " + std::to_string(kMaxFileBytes);
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes.clear();
            error = "read error on sidecar: " + path;
            return false;
        }
        if (n == 0) break;  // the file shrank while we read it: keep what is there
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

void xorInPlace(unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[i] ^= kObscureKey[i % sizeof kObscureKey];
}

std::string hexDigits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Hands out the text: the bytes in memory as they are, or the zlib stream inflated one chunk
// at a time. A damaged stream, or one whose length is not json_size, ends the text early and
// leaves its reason in `error`, worded as zlib's one-shot uncompress would report it.
class TextBuffer : public std::streambuf {
public:
    ~TextBuffer() override { endInflate(); }

    void startPlain(const char* data, size_t size) {
        endInflate();
        compressed = false;
        error.clear();
        char* begin = const_cast<char*>(data);  // the buffer is only ever read
        setg(begin, begin, begin + size);
    }

    bool startCompressed(const unsigned char* data, size_t size, uint32_t expected) {
        endInflate();
        compressed = true;
        error.clear();
        jsonSize = expected;
        produced = 0;
        ended = false;
        stream = z_stream{};
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        const int rc = inflateInit(&stream);
        if (rc != Z_OK) {
            fail(rc);
            return false;
        }
        inflating = true;
        if (chunk.empty()) chunk.resize(kInflateChunkBytes);
        setg(chunk.data(), chunk.data(), chunk.data());
        return true;
    }

    // Reads to the end of the text, keeping nothing.
    void drain() {
        do {
            setg(eback(), egptr(), egptr());
        } while (underflow() != traits_type::eof());
    }

    std::string error;

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (!compressed || ended || !error.empty()) return traits_type::eof();
        while (true) {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_out = static_cast<uInt>(chunk.size());
            const int rc = inflate(&stream, Z_NO_FLUSH);
            const size_t got = chunk.size() - stream.avail_out;
            produced += got;
            if (produced > jsonSize) return fail(Z_BUF_ERROR);  // more text than the header said
            if (rc == Z_STREAM_END) {
                ended = true;
                endInflate();
                if (produced != jsonSize) {
                    error = "inflate length mismatch: expected " + std::to_string(jsonSize) + ", got " +
                            std::to_string(produced);
                    return traits_type::eof();
                }
            } else if (rc == Z_BUF_ERROR || (rc == Z_OK && got == 0 && stream.avail_in == 0)) {
                // The payload ended inside the stream.
                return fail(produced == jsonSize ? Z_BUF_ERROR : Z_DATA_ERROR);
            } else if (rc != Z_OK) {
                return fail(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
            }
            if (got > 0) {
                setg(chunk.data(), chunk.data(), chunk.data() + got);
                return traits_type::to_int_type(chunk[0]);
            }
            if (ended) return traits_type::eof();
        }
    }

private:
    int_type fail(int rc) {
        error = "mz_uncompress failed (rc=" + std::to_string(rc) + ")";
        endInflate();
        setg(chunk.data(), chunk.data(), chunk.data());
        return traits_type::eof();
    }

    void endInflate() {
        if (inflating) inflateEnd(&stream);
        inflating = false;
    }

    bool compressed = false;
    bool inflating = false;
    bool ended = false;
    uint64_t jsonSize = 0;
    uint64_t produced = 0;
    z_stream stream{};
    std::vector<char> chunk;
};

}  // namespace

std::string companionPath(const std::string& audioPath) {
    const size_t dot = audioPath.rfind('.');
    const std::string stem = dot == std::string::npos ? audioPath : audioPath.substr(0, dot);
    return stem + kSidecarExtension;
}

struct AnalysisTextReader::Impl {
    std::vector<unsigned char> bytes;
    bool compressed = false;
    size_t offset = 0;  // of the text (plain) or the payload (compressed)
    size_t size = 0;
    uint32_t jsonSize = 0;
    TextBuffer buffer;
    std::istream stream{&buffer};

    // The header's checks in their order; on success the text's place in `bytes`.
    bool locate(std::string& error) {
        if (!isTqbMagic(bytes.data(), bytes.size())) {
            size = bytes.size();
            return true;
        }
        if (bytes.size() < kHeaderBytes) {
            error = "sidecar too small to contain TQB1 header";
            return false;
        }
        const unsigned char* header = bytes.data();
        const uint16_t formatVersion = readU16LE(header + 4);
        const uint8_t mode = header[6];
        const uint32_t payloadSize = readU32LE(header + 8);
        jsonSize = readU32LE(header + 12);
        const uint32_t crc = readU32LE(header + 16);

        if (formatVersion != kFormatVersion) {
            error = "unsupported TQB format_version " + std::to_string(formatVersion);
            return false;
        }
        const uint64_t needed = uint64_t{payloadSize} + kHeaderBytes;
        if (bytes.size() < needed) {
            error = "sidecar truncated: expected at least " + std::to_string(needed) + " bytes, got " +
                    std::to_string(bytes.size());
            return false;
        }
        unsigned char* payload = bytes.data() + kHeaderBytes;
        if (crc32(0L, payload, payloadSize) != crc) {
            error = "sidecar CRC32 mismatch (file corrupted or tampered)";
            return false;
        }
        offset = kHeaderBytes;
        size = payloadSize;
        if (mode == kModePlain) return true;
        if (mode != kModeObscuredZlib) {
            error = "unsupported TQB mode 0x" + hexDigits(mode);
            return false;
        }
        // The text may not be longer than an analysis may be, nor longer than deflate can
        // make from this payload: checked before a byte is inflated.
        const uint64_t ratioLimit = kMaxInflateRatio * uint64_t{payloadSize};
        const uint64_t limit = std::min(ratioLimit, analysis_limits::kMaxTextBytes);
        if (jsonSize > limit) {
            error = "sidecar json_size too large: " + std::to_string(jsonSize) + " bytes, limit " +
                    std::to_string(limit);
            return false;
        }
        xorInPlace(payload, payloadSize);
        compressed = true;
        return true;
    }
};

AnalysisTextReader::AnalysisTextReader() : impl(new Impl) {}

AnalysisTextReader::~AnalysisTextReader() = default;

bool AnalysisTextReader::open(const std::string& path, std::string& error) {
    error.clear();
    impl.reset(new Impl);
    if (readEntireFile(path, impl->bytes, error) && impl->locate(error)) return true;
    const int readError = errno;  // what the caller logs of a failed read
    impl.reset(new Impl);         // nothing of a refused file stays
    errno = readError;
    return false;
}

std::istream& AnalysisTextReader::text() {
    Impl& i = *impl;
    i.stream.clear();
    const unsigned char* start = i.bytes.data() + i.offset;
    if (i.compressed) {
        i.buffer.startCompressed(start, i.size, i.jsonSize);
    } else {
        i.buffer.startPlain(reinterpret_cast<const char*>(start), i.size);
    }
    return i.stream;
}

bool AnalysisTextReader::finish(std::string& error) {
    Impl& i = *impl;
    i.buffer.drain();
    error = i.buffer.error;
    return error.empty();
}

bool decodeSidecarToJsonString(const std::string& path, std::string& json, std::string& error) {
    json.clear();
    error.clear();
    AnalysisTextReader reader;
    if (!reader.open(path, error)) return false;
    std::istream& in = reader.text();
    char piece[16 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) json.append(piece, static_cast<size_t>(in.gcount()));
    if (!reader.finish(error)) {
        json.clear();
        return false;
    }
    return true;
}
