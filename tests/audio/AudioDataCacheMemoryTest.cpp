// Peak memory of loading small hostile analysis files, read from a counting operator new of this
// executable (so it is its own test program): no file of a few hundred kilobytes, plain or
// compressed, may cost more than a bounded amount, whatever its shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/AudioDataCache.h"
#include "tests/audio/SidecarBuilder.h"
#include "tests/support/PeakMemory.h"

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
    sidecar::StreamedSidecar out;
    out.feed(head);
    out.feedRepeated(piece, n);
    return out.finish(tail);
}

// The most a file of a few hundred kilobytes may make the loader hold at once.
constexpr size_t kPeakBound = size_t{256} << 20;

// Loads path into cache and prints and returns the peak it cost.
size_t peakOfLoad(const char* name, size_t fileSize, const std::string& path, AudioDataCache& cache, bool& loaded) {
    const size_t before = peak_memory::start();
    loaded = cache.loadFromJSON(path);
    const size_t peak = peak_memory::peakSince(before);
    std::printf("%-75s %7zu KB file, peak %6.1f MB allocated\n", name, fileSize >> 10,
                static_cast<double>(peak) / (1 << 20));
    return peak;
}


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
        const size_t before = peak_memory::start();
        {
            AudioDataCache cache;
            EXPECT_EQ(cache.loadFromJSON(path), c.loads) << cache.lastError;
        }
        const size_t peak = peak_memory::peakSince(before);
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
        peak_memory::failPast(peak_memory::liveBytes() + (megabytes << 20));
        const bool loaded = cache.loadFromJSON(path);
        peak_memory::failPast(0);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(cache.lastError, "Error: out of memory while loading the analysis");
        EXPECT_TRUE(cache.mixFrames.empty() && cache.stemFrames.empty());
    }
    AudioDataCache cache;
    EXPECT_TRUE(cache.loadFromJSON(path)) << cache.lastError;  // with room enough it loads
}

// Whichever allocation of a load fails, the success log line's included, the load fails with
// its reason and throws nothing.
TEST(AudioDataCacheMemory, AnyFailedAllocationIsAFailedLoad) {
    sidecar::TempDir dir;
    const std::string path = dir.write(
        "stems.json", std::string(kHead) + channelNames(2) +
                          R"("stems":["mix","drums","bass","vocals","piano","other"],"frames":{"mix":[[1,2]],)" +
                          R"("drums":[[3]],"other":[[4,5]]},"beat_times":[0.5,1.5]})");
    const size_t first = peak_memory::allocations();
    {
        AudioDataCache cache;
        ASSERT_TRUE(cache.loadFromJSON(path)) << cache.lastError;
    }
    const size_t count = peak_memory::allocations() - first;
    for (size_t k = 1; k <= count; ++k) {
        SCOPED_TRACE(k);
        AudioDataCache cache;
        bool loaded = true;
        peak_memory::failAllocation(peak_memory::allocations() + k);
        EXPECT_NO_THROW(loaded = cache.loadFromJSON(path));
        peak_memory::failAllocation(0);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(cache.lastError, "Error: out of memory while loading the analysis");
    }
}

// Every stored byte counts: names, beat times and the frames of every stem with their
// bookkeeping. Each of these small files once loaded and cost from half a gigabyte to more.
TEST(AudioDataCacheMemory, NamesBeatTimesAndEveryStemsFramesAreCounted) {
    struct Case {
        const char* name;
        sidecar::Bytes file;
        std::string error;
    };
    const Case cases[] = {
        {"1,000 distinct channel names of 250 KB, compressed", sidecar::longChannelNames(),
         "Analysis too large: channel name 1 is longer than 256 bytes"},
        {"239 stem names of 1 MB and a mix, compressed",
         compressedSidecar(std::string(kHead) + R"("stems":[)", "\"" + std::string(1000000, 's') + "\",", 239,
                           R"("mix"],"frames":{"mix":[[1]]}})"),
         "Analysis too large: stem name 1 is longer than 256 bytes"},
        // A number every thousand frames keeps the text free of long stretches without one.
        {"15 million empty frames of a stem beside a one-frame mix, compressed",
         compressedSidecar(std::string(kHead) + channelNames(1) + R"("stems":["mix","drums"],)" +
                               R"("frames":{"mix":[[1]],"drums":[)",
                           repeated("[],", 999) + "[0],", 15000, "[]]}}"),
         "Analysis too large: its frames would hold more than 16000000 values"},
        {"8.5 million beat times, compressed",
         compressedSidecar(std::string(kHead) + R"("frames":[[1]],"beat_times":[)", "0.5,", 8500000, "1]}"),
         "Analysis too large: its names, texts and beat times would hold more than 16000000 values"},
    };
    sidecar::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), size_t{400} << 10);
        const std::string path = dir.write("case", c.file);
        AudioDataCache cache;
        bool loaded = true;
        EXPECT_LT(peakOfLoad(c.name, c.file.size(), path, cache, loaded), kPeakBound);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(cache.lastError, c.error);
    }
}
