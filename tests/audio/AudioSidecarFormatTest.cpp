// The sidecar reader: header checks in their order, both storage modes, plain JSON files and bounds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "audio/AudioSidecarFormat.h"
#include "tests/audio/SidecarBuilder.h"

using sidecar::Bytes;

namespace {

// The decoder's text limit as a 32-bit value, so it can be written into the json_size field and
// appear in the expected error texts.
const uint32_t kTextLimit = static_cast<uint32_t>(analysis_limits::kMaxTextBytes);
const std::string kJson = R"({"format":"tessary_vfx_audio_analysis","frames":[[0.5,0.25]]})";

struct Decoded {
    bool ok;
    std::string json;
    std::string error;
};

// Both outputs start as "stale", so the checks prove the decoder clears the one it does not fill:
// json on failure, error on success.
Decoded decodeFile(const std::string& path) {
    Decoded d;
    d.json = "stale";
    d.error = "stale";
    d.ok = decodeSidecarToJsonString(path, d.json, d.error);
    return d;
}

// Flips one bit of the byte at the offset; offset 40 lies eight bytes into the payload, after the
// 32-byte header.
Bytes flipped(Bytes b, size_t at) {
    b[at] ^= 0x10;
    return b;
}

// Text that zlib cannot shrink, so that a stream of it may claim a long text by ratio.
std::string incompressible(size_t n) {
    // A linear congruential step per character, keeping the top byte of the state, gives text
    // without the repetition zlib would compress.
    std::string text(n, ' ');
    uint32_t state = 12345;
    for (char& ch : text) {
        state = state * 1664525u + 1013904223u;
        ch = static_cast<char>(state >> 24);
    }
    return text;
}

// Three extra bytes after the payload, which the table expects to be ignored in both modes.
Bytes withTrailing(Bytes b) {
    b.insert(b.end(), {'x', 'y', 'z'});
    return b;
}

// Rewrites one 32-bit header field without recomputing the CRC, which covers only the payload; in
// the table, offset 8 is the payload size and offset 12 is json_size.
Bytes patchedU32(Bytes b, size_t at, uint32_t v) {
    sidecar::putU32(b, at, v);
    return b;
}

// A mode-1 file whose header has its mode byte rewritten after the CRC was computed:
// the CRC covers only the payload, so the mode is what fails.
Bytes withMode(Bytes b, uint8_t mode) {
    b[6] = mode;
    return b;
}

// A mode-1 file whose zlib stream ends half-way, with a CRC that matches what is stored: only
// the decompression can tell.
Bytes cutStream(const std::string& json) {
    Bytes stream = sidecar::obscuredStream(json);
    // The zlib stream is cut in half, while jsonSize still names the whole text.
    stream.resize(stream.size() / 2);
    sidecar::Header h;
    h.mode = 1;
    h.payloadSize = static_cast<uint32_t>(stream.size());
    h.jsonSize = static_cast<uint32_t>(json.size());
    // The CRC is taken after the cut, so it matches and decompression is the first check to fail.
    h.crc = sidecar::crcOf(stream);
    return sidecar::withHeader(h, stream);
}

}  // namespace

// The last '.' in the whole path is cut off and ".tessary_audio" is added; with no '.', it is
// simply appended; a '.' in a folder name drops everything after it.
TEST(AudioSidecarFormat, CompanionPathReplacesTheLastExtension) {
    struct Case { const char* audio; const char* sidecar; };
    const Case cases[] = {
        {"/music/song.wav", "/music/song.tessary_audio"},
        {"/data/take.one/track", "/data/take.tessary_audio"},  // the last '.' anywhere in the path
        {"track", "track.tessary_audio"},
        {"/a/b.c.mp3", "/a/b.c.tessary_audio"},
    };
    for (const Case& c : cases) EXPECT_EQ(companionPath(c.audio), c.sidecar) << c.audio;
}

TEST(AudioSidecarFormat, DecodesEveryTableRow) {
    const Bytes obscured = sidecar::obscured(kJson);
    const Bytes plain = sidecar::plain(kJson);
    // The stream size is the file size less the 32-byte header; the ratio-cap row builds its limit
    // from it as 1032 × streamSize.
    const uint32_t streamSize = static_cast<uint32_t>(obscured.size() - 32);

    // Claims 100 payload bytes but the row supplies 88: the decoder expects 32 + 100 = 132 bytes
    // and finds 32 + 88 = 120.
    sidecar::Header truncatedHeader;
    truncatedHeader.payloadSize = 100;
    sidecar::Header version2;
    version2.version = 2;
    sidecar::Header plainNoJsonSize;  // mode 0 ignores json_size, even 0
    plainNoJsonSize.payloadSize = static_cast<uint32_t>(kJson.size());
    // The CRC is over the plain JSON bytes, so the header is valid apart from the json_size it
    // leaves at 0.
    plainNoJsonSize.crc = sidecar::crcOf(sidecar::bytesOf(kJson));

    struct Case { const char* name; Bytes file; bool ok; std::string result; };
    // Rows pin the order of the checks. With both a flipped bit and mode 7, the CRC error is
    // reported, so the CRC is checked before the mode. A payload size of 0xFFFFFFFF expects
    // 4294967295 + 32 = 4294967327 bytes, so the sum is done in 64 bits. Files without the header,
    // even the three bytes "TQB" or an empty file, are returned as they are.
    const Case cases[] = {
        {"plain", plain, true, kJson},
        {"plain json_size 0", sidecar::withHeader(plainNoJsonSize, sidecar::bytesOf(kJson)), true, kJson},
        {"obscured", obscured, true, kJson},
        {"trailing bytes after plain", withTrailing(plain), true, kJson},
        {"trailing bytes after obscured", withTrailing(obscured), true, kJson},
        {"plain JSON without header", sidecar::bytesOf(kJson), true, kJson},
        {"three bytes TQB are JSON text", sidecar::bytesOf("TQB"), true, "TQB"},
        {"empty file", Bytes(), true, ""},
        {"too small", Bytes(plain.begin(), plain.begin() + 20), false, "sidecar too small to contain TQB1 header"},
        {"version 2", sidecar::withHeader(version2, Bytes()), false, "unsupported TQB format_version 2"},
        {"truncated", sidecar::withHeader(truncatedHeader, Bytes(88, ' ')), false,
         "sidecar truncated: expected at least 132 bytes, got 120"},
        {"payload past 4 GiB does not wrap", patchedU32(plain, 8, 0xFFFFFFFFu), false,
         "sidecar truncated: expected at least 4294967327 bytes, got " + std::to_string(plain.size())},
        {"one flipped payload bit", flipped(obscured, 40), false,
         "sidecar CRC32 mismatch (file corrupted or tampered)"},
        {"flipped bit and a bad mode: CRC first", withMode(flipped(obscured, 40), 7), false,
         "sidecar CRC32 mismatch (file corrupted or tampered)"},
        {"bad mode after the CRC", withMode(obscured, 0xab), false, "unsupported TQB mode 0xab"},
        {"stream cut short, CRC of what is there", cutStream(kJson), false, "mz_uncompress failed (rc=-3)"},
        {"json_size too small", sidecar::obscured(kJson, 10), false, "mz_uncompress failed (rc=-5)"},
        {"json_size too large", sidecar::obscured(kJson, kJson.size() + 5), false,
         "inflate length mismatch: expected " + std::to_string(kJson.size() + 5) + ", got " +
             std::to_string(kJson.size())},
        {"json_size past the ratio cap", sidecar::obscured(kJson, 1032ull * streamSize + 1), false,
         "sidecar json_size too large: " + std::to_string(1032ull * streamSize + 1) + " bytes, limit " +
             std::to_string(1032ull * streamSize)},
        {"json_size past the text limit", patchedU32(sidecar::obscured(incompressible(300000)), 12, kTextLimit + 1),
         false,
         "sidecar json_size too large: " + std::to_string(kTextLimit + 1) + " bytes, limit " +
             std::to_string(kTextLimit)},
    };
    // One folder serves every row; each row rewrites the same file named "case".
    sidecar::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeFile(dir.write("case", c.file));
        EXPECT_EQ(d.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(d.json, c.result);
            EXPECT_EQ(d.error, "");
        } else {
            EXPECT_EQ(d.error, c.result);
            EXPECT_EQ(d.json, "");  // never a partial or truncated text
        }
    }
}

TEST(AudioSidecarFormat, ReadsOnlyRegularFiles) {
    sidecar::TempDir dir;
    // This path is never created, so opening it fails.
    const std::string missing = dir.path() + "/missing.tessary_audio";
    const std::string fifo = dir.path() + "/pipe.tessary_audio";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case { std::string path; std::string error; };
    const Case cases[] = {
        {missing, "could not open sidecar: " + missing},
        {dir.path(), "sidecar is not a regular file: " + dir.path()},
        {fifo, "sidecar is not a regular file: " + fifo},  // opening it must not block
    };
    // Each path gets its own message, and json stays empty, as on every failure in the table.
    for (const Case& c : cases) {
        const Decoded d = decodeFile(c.path);
        EXPECT_FALSE(d.ok) << c.path;
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(d.json, "");
    }
}

// The decision rests only on the file's size: it is one byte over the text limit plus the 32-byte
// header, and the error names both numbers.
TEST(AudioSidecarFormat, RefusesFilesAboveTheTextLimitBeforeReading) {
    sidecar::TempDir dir;
    const std::string path = dir.write("huge.json", Bytes());
    const uint64_t fileLimit = kTextLimit + 32;  // the text and a header
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(fileLimit + 1)), 0);  // sparse: costs no disk space
    const Decoded d = decodeFile(path);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "sidecar too large: " + std::to_string(fileLimit + 1) + " bytes, limit " +
                           std::to_string(fileLimit));
}
