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

// Files from outside are read whole, so their size is bounded before anything is
// allocated; the same bound holds for the text a compressed payload may expand to.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;   // 1 GiB
constexpr uint64_t kMaxJsonBytes = uint64_t{1} << 30;   // 1 GiB
// zlib's deflate cannot compress better than about 1032:1, so a json_size beyond that
// multiple of the payload is a lie that would only make us allocate.
constexpr uint64_t kMaxInflateRatio = 1032;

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
// cannot hang before fstat has told what it is.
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

void xorInPlace(std::vector<unsigned char>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= kObscureKey[i % sizeof kObscureKey];
}

std::string hexDigits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

bool inflatePayload(std::vector<unsigned char> payload, uint32_t jsonSize, std::string& json, std::string& error) {
    const uint64_t ratioLimit = kMaxInflateRatio * static_cast<uint64_t>(payload.size());
    if (jsonSize > kMaxJsonBytes || jsonSize > ratioLimit) {
        const uint64_t limit = ratioLimit < kMaxJsonBytes ? ratioLimit : kMaxJsonBytes;
        error = "sidecar json_size too large: " + std::to_string(jsonSize) + " bytes, limit " + std::to_string(limit);
        return false;
    }
    xorInPlace(payload);
    std::string text(jsonSize, '\0');
    unsigned char dummy = 0;  // uncompress wants a valid pointer even for zero bytes
    uLongf produced = jsonSize;
    const int rc = uncompress(jsonSize ? reinterpret_cast<Bytef*>(&text[0]) : &dummy, &produced, payload.data(),
                              static_cast<uLong>(payload.size()));
    if (rc != Z_OK) {
        error = "mz_uncompress failed (rc=" + std::to_string(rc) + ")";
        return false;
    }
    if (produced != jsonSize) {
        error = "inflate length mismatch: expected " + std::to_string(jsonSize) + ", got " + std::to_string(produced);
        return false;
    }
    json = std::move(text);
    return true;
}

bool decodeTqbPayload(const std::vector<unsigned char>& bytes, std::string& json, std::string& error) {
    if (bytes.size() < kHeaderBytes) {
        error = "sidecar too small to contain TQB1 header";
        return false;
    }
    const unsigned char* header = bytes.data();
    const uint16_t formatVersion = readU16LE(header + 4);
    const uint8_t mode = header[6];
    const uint32_t payloadSize = readU32LE(header + 8);
    const uint32_t jsonSize = readU32LE(header + 12);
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
    const unsigned char* payload = header + kHeaderBytes;
    if (crc32(0L, payload, payloadSize) != crc) {
        error = "sidecar CRC32 mismatch (file corrupted or tampered)";
        return false;
    }
    if (mode == kModePlain) {
        json.assign(reinterpret_cast<const char*>(payload), payloadSize);
        return true;
    }
    if (mode == kModeObscuredZlib) {
        return inflatePayload(std::vector<unsigned char>(payload, payload + payloadSize), jsonSize, json, error);
    }
    error = "unsupported TQB mode 0x" + hexDigits(mode);
    return false;
}

}  // namespace

std::string companionPath(const std::string& audioPath) {
    const size_t dot = audioPath.rfind('.');
    const std::string stem = dot == std::string::npos ? audioPath : audioPath.substr(0, dot);
    return stem + kSidecarExtension;
}

bool decodeSidecarToJsonString(const std::string& path, std::string& json, std::string& error) {
    json.clear();
    error.clear();
    std::vector<unsigned char> bytes;
    if (!readEntireFile(path, bytes, error)) return false;
    if (!isTqbMagic(bytes.data(), bytes.size())) {
        json.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (!decodeTqbPayload(bytes, json, error)) {
        json.clear();
        return false;
    }
    return true;
}
