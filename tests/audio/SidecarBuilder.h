// Test helper: builds analysis sidecars byte by byte (zlib and the tool's key) and temporary files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioSidecarFormat.h"
#include "tests/support/ScopedEnvironment.h"

namespace sidecar {

using Bytes = std::vector<unsigned char>;

struct Header {
    uint16_t version = 1;
    uint8_t mode = 0;
    uint32_t payloadSize = 0;
    uint32_t jsonSize = 0;
    uint32_t crc = 0;
};

inline void putU16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline void putU32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

inline uint32_t crcOf(const Bytes& payload) { return crc32(0L, payload.data(), static_cast<uInt>(payload.size())); }

// Header fields as given, then the payload.
inline Bytes withHeader(const Header& h, const Bytes& payload) {
    Bytes b(32 + payload.size(), 0);
    b[0] = 'T';
    b[1] = 'Q';
    b[2] = 'B';
    b[3] = '1';
    putU16(b, 4, h.version);
    b[6] = h.mode;
    putU32(b, 8, h.payloadSize);
    putU32(b, 12, h.jsonSize);
    putU32(b, 16, h.crc);
    std::copy(payload.begin(), payload.end(), b.begin() + 32);
    return b;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Mode 0: the JSON text stored as it is.
inline Bytes plain(const std::string& json) {
    const Bytes payload = bytesOf(json);
    Header h;
    h.payloadSize = static_cast<uint32_t>(payload.size());
    h.crc = crcOf(payload);
    return withHeader(h, payload);
}

// The zlib stream of text, obscured with the tool's key.
inline Bytes obscuredStream(const std::string& text) {
    uLongf size = compressBound(text.size());
    Bytes out(size);
    if (compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()) != Z_OK)
        throw std::runtime_error("compress failed");
    out.resize(size);
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= kObscureKey[i % sizeof kObscureKey];
    return out;
}

// Mode 1 as the tool writes it; jsonSize may be set to lie about the text's length.
inline Bytes obscured(const std::string& json, int64_t jsonSize = -1) {
    const Bytes payload = obscuredStream(json);
    Header h;
    h.mode = 1;
    h.payloadSize = static_cast<uint32_t>(payload.size());
    h.jsonSize = jsonSize < 0 ? static_cast<uint32_t>(json.size()) : static_cast<uint32_t>(jsonSize);
    h.crc = crcOf(payload);
    return withHeader(h, payload);
}

// Mode 1 compressed as its text is fed in, so a long text never exists whole in the test either.
class StreamedSidecar {
public:
    StreamedSidecar() {
        if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    }
    ~StreamedSidecar() { deflateEnd(&z); }
    StreamedSidecar(const StreamedSidecar&) = delete;
    StreamedSidecar& operator=(const StreamedSidecar&) = delete;

    void feed(const std::string& text) { run(text, Z_NO_FLUSH); }
    void feedRepeated(const std::string& piece, size_t n) {
        // Fed in blocks of about 64 KiB, or one piece when a piece is longer.
        const size_t perBlock = std::max<size_t>(1, (size_t{1} << 16) / std::max<size_t>(1, piece.size()));
        std::string block;
        for (size_t k = 0; k < std::min(n, perBlock); ++k) block += piece;
        for (size_t done = 0; done < n; done += perBlock) {
            feed(n - done >= perBlock ? block : block.substr(0, piece.size() * (n - done)));
        }
    }
    // The sidecar, its text ending with tail.
    Bytes finish(const std::string& tail) {
        run(tail, Z_FINISH);
        for (size_t i = 0; i < stream.size(); ++i) stream[i] ^= kObscureKey[i % sizeof kObscureKey];
        Header h;
        h.mode = 1;
        h.payloadSize = static_cast<uint32_t>(stream.size());
        h.jsonSize = static_cast<uint32_t>(textSize);
        h.crc = crcOf(stream);
        return withHeader(h, stream);
    }

private:
    void run(const std::string& text, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        textSize += text.size();
        unsigned char out[1 << 16];
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, flush);
            stream.insert(stream.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }

    z_stream z{};
    Bytes stream;
    uint64_t textSize = 0;
};

// A sidecar of 1,000 distinct channel names of 250 KB each, about 250 KB compressed: names
// that cost the loader far more than their file.
inline Bytes longChannelNames() {
    StreamedSidecar out;
    out.feed(R"({"format":"tessary_vfx_audio_analysis","channel_order":[)");
    const std::string body(250000, 'c');
    for (int k = 0; k < 1000; ++k) out.feed((k ? ",\"" : "\"") + std::to_string(k) + body + "\"");
    return out.finish(R"(],"frames":[[1]]})");
}

// A private temporary folder, removed with everything in it, that writes sidecar files.
class TempDir : public testenv::TempFolder {
public:
    TempDir() {
        if (path().empty()) throw std::runtime_error("mkdtemp failed");
    }

    std::string write(const std::string& name, const Bytes& bytes) const {
        const std::string file = path() + "/" + name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::string write(const std::string& name, const std::string& text) const { return write(name, bytesOf(text)); }
};

}  // namespace sidecar
