// Peak memory of loading small hostile analysis files, read from a counting operator new of this
// executable (so it is its own test program): no file of a few hundred kilobytes, plain or
// compressed, may cost more than a bounded amount, whatever its shape.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioDataCache.h"
#include "tests/audio/SidecarBuilder.h"

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};
// When set, an allocation that would take the live bytes past it fails, as in a process out of memory.
std::atomic<size_t> failPast{0};

// Each block carries its size in front, so delete knows what it gives back.
constexpr size_t kHeader = alignof(std::max_align_t);

void* counted(size_t size) {
    const size_t limit = failPast.load();
    if (limit && liveBytes.load() + size > limit) throw std::bad_alloc();
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t now = liveBytes += size;
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    liveBytes -= *static_cast<size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace {

constexpr char kHead[] = R"({"format":"tessary_vfx_audio_analysis",)";

std::string repeated(const std::string& piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t k = 0; k < n; ++k) out += piece;
    return out;
}

std::string channelNames(size_t n) {
    std::string out = R"("channel_order":[)";
    for (size_t k = 0; k < n; ++k) out += (k ? ",\"c" : "\"c") + std::to_string(k) + "\"";
    return out + "],";
}

// A sidecar (mode 1) of head + piece repeated n times + tail, compressed as it is made, so the
// long text never exists in this process either.
sidecar::Bytes compressedSidecar(const std::string& head, const std::string& piece, size_t n,
                                 const std::string& tail) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    sidecar::Bytes stream;
    std::vector<unsigned char> out(1 << 16);
    uint64_t textSize = 0;
    auto feed = [&](const std::string& text, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        textSize += text.size();
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    constexpr size_t kBlock = 4096;
    const std::string block = repeated(piece, kBlock);
    feed(head, Z_NO_FLUSH);
    for (size_t done = 0; done < n; done += kBlock) {
        feed(n - done >= kBlock ? block : repeated(piece, n - done), Z_NO_FLUSH);
    }
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] ^= kObscureKey[i % sizeof kObscureKey];
    sidecar::Header h;
    h.mode = 1;
    h.payloadSize = static_cast<uint32_t>(stream.size());
    h.jsonSize = static_cast<uint32_t>(textSize);
    h.crc = sidecar::crcOf(stream);
    return sidecar::withHeader(h, stream);
}

// The most a file of a few hundred kilobytes may make the loader hold at once.
constexpr size_t kPeakBound = size_t{256} << 20;

}  // namespace

TEST(AudioDataCacheMemory, SmallHostileFilesStayBounded) {
    struct Case {
        const char* name;
        sidecar::Bytes file;
        bool loads;
    };
    const std::string emptyFrames = R"("frames":[)";
    const Case cases[] = {
        {"tiny elements, compressed to about 50 KB",
         compressedSidecar(std::string(kHead) + R"("frames":[[1]],"extra":[)", "0,", 25000000, "0]}"), false},
        {"deep nesting, compressed",
         compressedSidecar(std::string(kHead) + R"("frames":[[1]],"extra":)", "[", 50000000, ""), false},
        {"empty frames of one channel, compressed",
         compressedSidecar(std::string(kHead) + channelNames(1) + emptyFrames, "[],", 20000000, "[]]}"), false},
        {"frames of one value, compressed",
         compressedSidecar(std::string(kHead) + channelNames(1) + emptyFrames, "[0],", 2500000, "[0]]}"), false},
        {"frames of one value padded to 1,000 channels, compressed",
         compressedSidecar(std::string(kHead) + channelNames(1000) + emptyFrames, "[0],", 200000, "[0]]}"), false},
        {"white space, compressed to about 200 KB",
         compressedSidecar(std::string(kHead) + R"("frames":[[1]],"extra":)", " ", 200000000, "0}"), false},
        {"empty frames of 1,000 channels, 300 KB plain",
         sidecar::bytesOf(kHead + channelNames(1000) + emptyFrames + repeated("[],", 97000) + "[]]}"), false},
        {"1,000 channels, 2,000 empty frames, one stem named 50 times, 21 KB plain",
         sidecar::bytesOf(kHead + channelNames(1000) + R"("stems":[)" + repeated(R"("drums",)", 49) +
                          R"("drums"],"frames":{"drums":[)" + repeated("[],", 1999) + "[]]}}"),
         false},
        {"empty frames of one channel, 300 KB plain",
         sidecar::bytesOf(kHead + channelNames(1) + emptyFrames + repeated("[],", 100000) + "[]]}"), true},
    };
    sidecar::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), size_t{400} << 10);
        const std::string path = dir.write("case", c.file);
        const size_t before = liveBytes.load();
        peakBytes = before;
        {
            AudioDataCache cache;
            EXPECT_EQ(cache.loadFromJSON(path), c.loads) << cache.lastError;
        }
        const size_t peak = peakBytes.load() - before;
        std::printf("%-75s %7zu KB file, peak %6.1f MB allocated\n", c.name, c.file.size() >> 10,
                    static_cast<double>(peak) / (1 << 20));
        EXPECT_LT(peak, kPeakBound);
    }
}

// Running out of memory half-way is a failed load with its reason, never an exception.
TEST(AudioDataCacheMemory, RunningOutOfMemoryIsAFailedLoad) {
    sidecar::TempDir dir;
    const std::string path =
        dir.write("tight.tessary_audio", compressedSidecar(std::string(kHead) + channelNames(1000) + R"("frames":[)",
                                                             "[0],", 5000, "[0]]}"));
    for (size_t megabytes : {1, 8, 24}) {
        SCOPED_TRACE(megabytes);
        AudioDataCache cache;
        failPast = liveBytes.load() + (megabytes << 20);
        const bool loaded = cache.loadFromJSON(path);
        failPast = 0;
        EXPECT_FALSE(loaded);
        EXPECT_EQ(cache.lastError, "Error: out of memory while loading the analysis");
        EXPECT_TRUE(cache.mixFrames.empty() && cache.stemFrames.empty());
    }
    AudioDataCache cache;
    EXPECT_TRUE(cache.loadFromJSON(path)) << cache.lastError;  // with room enough it loads
}
