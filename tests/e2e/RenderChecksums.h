// Bit-exact checksums of rendered frames, held against the committed list render_checksums.txt
// beside this file. Work on the render road that must not move a pixel (buffer handling, kernel
// arithmetic) is checked by these: a frame whose checksum changed fails with its name.
//
// A change meant to move pixels records the list again, deliberately: remove it and run the
// tests with QUORVEL_RECORD_CHECKSUMS=1 (they then write their entries instead of comparing),
//   QUORVEL_RECORD_CHECKSUMS=1 ctest --test-dir build -R 'EffectRender|DemoFrame'
// and the diff of the list shows which frames moved.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/TestHost.h"

namespace e2e {

inline const char* checksumListPath() {
    return QUORVEL_SOURCE_DIR "/tests/e2e/render_checksums.txt";
}

// FNV-1a (64 bits) over the bit patterns of every pixel's four floats, rows in order, row
// padding left out: equal exactly when the pixels are bit-identical.
inline uint64_t frameChecksum(const testhost::Image& image) {
    uint64_t h = 14695981039346656037ull;
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x) {
            const float* p = image.pixel(x, y);
            unsigned char bytes[4 * sizeof(float)];
            std::memcpy(bytes, p, sizeof bytes);
            for (unsigned char b : bytes) {
                h ^= b;
                h *= 1099511628211ull;
            }
        }
    return h;
}

namespace detail {

// One line per frame: its name, a tab, its checksum as 16 hex digits. Lines starting with #
// are comments.
inline std::map<std::string, std::string> readChecksumList(const std::string& path) {
    std::map<std::string, std::string> entries;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.rfind('\t');
        if (tab != std::string::npos) entries[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return entries;
}

inline std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Adds or replaces one entry. Test processes may record at the same time (ctest -j), so the
// list is rewritten under a lock and replaced by rename.
inline void recordChecksum(const std::string& name, const std::string& value) {
    const std::string path = checksumListPath();
    const std::string lockPath = path + ".lock";
    const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0) << "cannot open " << lockPath;
    ::flock(lock, LOCK_EX);
    std::map<std::string, std::string> entries = readChecksumList(path);
    entries[name] = value;
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "# Checksums of rendered frames (tests/e2e/RenderChecksums.h), recorded on the CPU build.\n"
               "# Re-record only for a change meant to move pixels (see there).\n";
        for (const auto& [n, v] : entries) out << n << '\t' << v << '\n';
    }
    const bool renamed = std::rename(temp.c_str(), path.c_str()) == 0;
    ::flock(lock, LOCK_UN);
    ::close(lock);
    ::unlink(lockPath.c_str());
    EXPECT_TRUE(renamed) << "cannot write " << path;
}

}  // namespace detail

inline bool recordingChecksums() {
    const char* v = std::getenv("QUORVEL_RECORD_CHECKSUMS");
    return v && std::strcmp(v, "1") == 0;
}

// Expects the frame named `name` to be bit-identical to the recorded one (or records it).
inline void expectRecordedChecksum(const std::string& name, const testhost::Image& image) {
    ASSERT_EQ(name.find_first_of("\t\n"), std::string::npos) << "checksum names are one line without tabs";
    const std::string actual = detail::hex(frameChecksum(image));
    if (recordingChecksums()) {
        detail::recordChecksum(name, actual);
        return;
    }
    static const std::map<std::string, std::string> recorded = detail::readChecksumList(checksumListPath());
    auto it = recorded.find(name);
    if (it == recorded.end()) {
        ADD_FAILURE() << "no recorded checksum for frame '" << name << "' in " << checksumListPath()
                      << " (record deliberately with QUORVEL_RECORD_CHECKSUMS=1)";
        return;
    }
    EXPECT_EQ(actual, it->second) << "frame '" << name << "' is no longer bit-identical to the recorded one";
}

}  // namespace e2e
