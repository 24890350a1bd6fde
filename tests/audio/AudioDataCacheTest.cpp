// The analysis document: loading, its failure texts, and the lookups the modulation makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/AudioDataCache.h"
#include "tests/audio/SidecarBuilder.h"

namespace {

// A document with the required format, plus the given members.
std::string doc(const std::string& members) {
    return R"({"format":"tessary_vfx_audio_analysis")" + (members.empty() ? "" : "," + members) + "}";
}

// A single-channel mix whose frame k holds the value k.
std::string rampFrames(int n) {
    std::string frames = "[";
    for (int k = 0; k < n; ++k) frames += (k ? ",[" : "[") + std::to_string(k) + "]";
    return frames + "]";
}

struct Loaded {
    AudioDataCache cache;
    bool ok = false;
};

class AudioDataCacheTest : public ::testing::Test {
protected:
    // Loads text through a file, as a plain JSON file or wrapped in a sidecar.
    bool load(AudioDataCache& cache, const std::string& text, bool asSidecar = false) {
        const std::string path = asSidecar ? dir.write("a.tessary_audio", sidecar::obscured(text))
                                           : dir.write("a.json", text);
        return cache.loadFromJSON(path);
    }
    sidecar::TempDir dir;
};

}  // namespace

TEST_F(AudioDataCacheTest, LoadFailuresGiveTheirTexts) {
    struct Case { const char* name; std::string text; std::string error; };
    const Case cases[] = {
        {"format with a trailing blank", R"({"format":"tessary_vfx_audio_analysis ","frames":[[1]]})",
         "Invalid format: expected tessary_vfx_audio_analysis"},
        {"no format", R"({"frames":[[1]]})", "Invalid format: expected tessary_vfx_audio_analysis"},
        {"not an object", "[1,2]", "Invalid format: expected tessary_vfx_audio_analysis"},
        {"empty channel order", doc(R"("channel_order":[],"frames":[[1]])"), "No channels defined in JSON"},
        {"no frames", doc(""), "No frame data in JSON"},
        {"mix listed without frames", doc(R"("stems":["mix","drums"],"frames":{"drums":[[1]]})"),
         "No frame data in JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDataCache cache;
        EXPECT_FALSE(load(cache, c.text));
        EXPECT_FALSE(cache.loaded);
        EXPECT_EQ(cache.lastError, c.error);
    }
}

TEST_F(AudioDataCacheTest, LibraryErrorsArePrefixed) {
    const std::string texts[] = {
        "TQB",                                              // three bytes are JSON text, and not JSON
        R"({"format":"tessary_vfx_audio_analysis", /* no comments */ "frames":[[1]]})",
        doc(R"("channel_order":["a", 3],"frames":[[1]])"),   // a non-string channel name
        doc(R"("frames":[[1, "x"]])"),                       // a non-number in a frame
        doc(R"("frames":{"mix":5},"stems":["mix"])"),        // a frame array that is no array
    };
    for (const std::string& text : texts) {
        AudioDataCache cache;
        EXPECT_FALSE(load(cache, text)) << text;
        EXPECT_EQ(cache.lastError.rfind("JSON parse error: ", 0), 0u) << cache.lastError;
    }
}

TEST_F(AudioDataCacheTest, BadSidecarsAndMissingFilesNameTheReason) {
    AudioDataCache cache;
    const std::string missing = dir.path() + "/none.tessary_audio";
    EXPECT_FALSE(cache.loadFromJSON(missing));
    EXPECT_EQ(cache.lastError, "Failed to load sidecar: could not open sidecar: " + missing);

    sidecar::Bytes broken = sidecar::obscured(doc(R"("frames":[[1]])"));
    broken[40] ^= 1;
    AudioDataCache corrupted;
    EXPECT_FALSE(corrupted.loadFromJSON(dir.write("bad.tessary_audio", broken)));
    EXPECT_EQ(corrupted.lastError, "Failed to load sidecar: sidecar CRC32 mismatch (file corrupted or tampered)");
}

TEST_F(AudioDataCacheTest, ReadsTheDocumentsMembers) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache,
                     doc(R"("version":"2.1","metadata":{"source_file":"song.wav"},
                            "timing":{"analysis_rate":50,"fps":24,"duration_seconds":3.5,"total_frames":175},
                            "channel_order":["bass","rms_energy","bass"],
                            "stems":["drums","mix"],
                            "frames":{"mix":[[0.5],[1,2,3,4]],"drums":[[9,8,7]]},
                            "beat_times":[0.5,1.0,1.5])"),
                     true));
    EXPECT_EQ(cache.version, "2.1");
    EXPECT_EQ(cache.sourceFile, "song.wav");
    EXPECT_EQ(cache.analysisRate, 50.0);  // analysis_rate wins over fps
    EXPECT_EQ(cache.durationSeconds, 3.5);
    EXPECT_EQ(cache.totalFrames, 175);
    EXPECT_EQ(cache.channelCount, 3);
    EXPECT_EQ(cache.getChannelIndex("bass"), 2);  // a repeated name maps to its last position
    EXPECT_EQ(cache.getChannelIndex("rms_energy"), 1);
    EXPECT_EQ(cache.getChannelIndex("mid"), -1);
    EXPECT_EQ(cache.getStemIndex("mix"), 1);
    EXPECT_EQ(cache.getStemIndex("Mix"), -1);
    EXPECT_EQ(cache.mixStemIndex, 1);
    // A short frame is padded with 0, a long one cut to the channel count.
    const std::vector<std::vector<float>> mix = {{0.5f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}};
    EXPECT_EQ(cache.mixFrames, mix);
    EXPECT_EQ(cache.getStemRawValue(0, 0, 2), 7.0f);
    EXPECT_EQ(cache.beatTimes.size(), 3u);
}

TEST_F(AudioDataCacheTest, DefaultsWhenTheDocumentIsSparse) {
    struct Case {
        const char* name;
        std::string text;
        double rate, duration;
        int channels, mixIndex;
        std::vector<std::string> stems;
    };
    const Case cases[] = {
        {"no timing: 86 fps, 172 frames last 2 s", doc(R"("frames":)" + rampFrames(172)), 86.0, 2.0, 11, 0, {"mix"}},
        {"fps alone", doc(R"("timing":{"fps":24},"frames":)" + rampFrames(48)), 24.0, 2.0, 11, 0, {"mix"}},
        {"no mix: stem 0 serves", doc(R"("stems":["drums","bass"],"frames":{"drums":[[1]],"bass":[[2]]})"), 86.0,
         1.0 / 86.0, 11, 0, {"drums", "bass"}},
        {"channel_order not an array", doc(R"("channel_order":"bass","frames":[[1]])"), 86.0, 1.0 / 86.0, 11, 0,
         {"mix"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDataCache cache;
        ASSERT_TRUE(load(cache, c.text)) << cache.lastError;
        EXPECT_EQ(cache.analysisRate, c.rate);
        EXPECT_DOUBLE_EQ(cache.durationSeconds, c.duration);
        EXPECT_EQ(cache.channelCount, c.channels);
        EXPECT_EQ(cache.mixStemIndex, c.mixIndex);
        EXPECT_EQ(cache.stems, c.stems);
    }
}

TEST_F(AudioDataCacheTest, PathLosesTrailingLineBreaksAndBlanks) {
    AudioDataCache cache;
    const std::string path = dir.write("a.json", doc(R"("frames":[[1]])"));
    EXPECT_TRUE(cache.loadFromJSON(path + " \t\r\n")) << cache.lastError;
}

TEST_F(AudioDataCacheTest, ShortFrameReadsZeroOnMissingChannels) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, doc(R"("frames":[[0.5]])")));
    EXPECT_EQ(cache.getStemRawValue(0, 0, 0), 0.5f);
    for (int channel = 1; channel < 11; ++channel) EXPECT_EQ(cache.getStemRawValue(0, 0, channel), 0.0f);
}

TEST_F(AudioDataCacheTest, InterpolatesBetweenFramesAndStopsAtTheEnds) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, doc(R"("timing":{"analysis_rate":100},"frames":)" + rampFrames(100))));
    struct Case { double seconds; int channel; float value; };
    const Case cases[] = {
        {0.1025, 0, 10.25f},   // x = 10.25: frame 10 plus a quarter of the step to frame 11
        {0.0, 0, 0.0f},
        {0.985, 0, 98.5f},
        {0.995, 0, 99.0f},     // x = 99.5: past the last step, the last frame unchanged
        {1.0, 0, 0.0f},        // x = 100: beyond the data
        {-0.01, 0, 0.0f},
        {0.5, 1, 0.0f},        // channel beyond the count
        {0.5, -1, 0.0f},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0.0f},
        {std::numeric_limits<double>::infinity(), 0, 0.0f},
        {1e300, 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(cache.getStemValueAtTime(0, c.seconds, c.channel), c.value)
            << "t=" << c.seconds << " channel=" << c.channel;
    }
    EXPECT_FLOAT_EQ(cache.getValueAtTime(0.1025, 0), 10.25f);
    EXPECT_EQ(cache.getStemValueAtTime(1, 0.5, 0), 0.0f);
    EXPECT_EQ(cache.getStemValueAtTime(-1, 0.5, 0), 0.0f);
    EXPECT_EQ(cache.getStemRawValue(0, 100, 0), 0.0f);
    EXPECT_EQ(cache.getStemRawValue(0, -1, 0), 0.0f);
}

TEST_F(AudioDataCacheTest, SmoothingAveragesTheWindowsFrames) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, doc(R"("timing":{"analysis_rate":10},"frames":)" + rampFrames(10))));
    ASSERT_DOUBLE_EQ(cache.durationSeconds, 1.0);
    struct Case { double seconds, window; float value; };
    const Case cases[] = {
        {0.5, 0.0, 5.0f},     // no window: the interpolated value
        {0.55, 0.0, 5.5f},
        {0.5, 0.2, 5.0f},     // frames 3 to 7
        {0.55, 0.2, 5.0f},    // frames 3 to 7: no interpolation inside a window
        {0.0, 0.15, 0.5f},    // frames 0 and 1: the window is cut at 0
        {0.5, 10.0, 4.5f},    // wider than the analysis: all frames up to the duration
        {-0.5, 0.2, 0.0f},    // t below 0 is allowed: frames 0 to -3, none
        {-0.1, 0.2, 0.5f},    // frames 0 and 1
        {2.0, 0.5, 0.0f},     // past the data
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(cache.getSmoothedStemValueAtTime(0, c.seconds, 0, c.window), c.value)
            << "t=" << c.seconds << " window=" << c.window;
    }
    EXPECT_FLOAT_EQ(cache.getSmoothedValueAtTime(0.5, 0, 0.2), 5.0f);
}

TEST_F(AudioDataCacheTest, AWindowEndingLessThanAFrameBeforeTheStartReadsFrameZero) {
    AudioDataCache cache;
    // Four frames per second: a quarter second is one frame, exactly.
    ASSERT_TRUE(load(cache, doc(R"("timing":{"analysis_rate":4},"frames":[[4],[6],[8]])")));
    struct Case { double seconds, window; float value; };
    const Case cases[] = {
        {-0.5, 0.375, 4.0f},   // ends half a frame before the start
        {-0.5, 0.5, 4.0f},     // ends at the start
        {-0.5, 0.25, 0.0f},    // ends a whole frame before it
        {-0.5, 0.125, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(cache.getSmoothedStemValueAtTime(0, c.seconds, 0, c.window), c.value)
            << "t=" << c.seconds << " window=" << c.window;
    }
}

TEST_F(AudioDataCacheTest, BadRatesNeverReachOutsideTheData) {
    struct Case { const char* rate; };
    const Case cases[] = {{"0"}, {"-10"}, {"1e308"}, {"-1e308"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        AudioDataCache cache;
        ASSERT_TRUE(load(cache, doc(std::string(R"("timing":{"analysis_rate":)") + c.rate +
                                    R"(,"duration_seconds":5},"frames":)" + rampFrames(10))));
        for (double t : {0.0, 0.5, 4.0, -1.0}) {
            const float value = cache.getStemValueAtTime(0, t, 0);
            const float smoothed = cache.getSmoothedStemValueAtTime(0, t, 0, 1.0);
            EXPECT_TRUE(value >= 0.0f && value <= 9.0f) << value;
            EXPECT_TRUE(smoothed >= 0.0f && smoothed <= 9.0f) << smoothed;
        }
    }
}

TEST_F(AudioDataCacheTest, HugeFrameCountsAreClamped) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, doc(R"("timing":{"total_frames":1e30},"frames":[[1]])")));
    EXPECT_EQ(cache.totalFrames, 2147483647);
}

TEST_F(AudioDataCacheTest, BeatCountIncludesABeatAtThatInstant) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, doc(R"("frames":[[1]],"beat_times":[0.5,1.0,1.5])")));
    struct Case { double seconds; int beats; };
    const Case cases[] = {{0.0, 0}, {0.5, 1}, {0.99, 1}, {1.0, 2}, {1.5, 3}, {100.0, 3}, {-1.0, 0}};
    for (const Case& c : cases) EXPECT_EQ(cache.getBeatCountAtTime(c.seconds), c.beats) << c.seconds;
}

TEST_F(AudioDataCacheTest, AnUnloadedCacheAnswersZero) {
    AudioDataCache cache;
    EXPECT_FALSE(load(cache, doc(R"("frames":[[1]],"beat_times":[0.5],"channel_order":[])")));
    EXPECT_EQ(cache.getStemRawValue(0, 0, 0), 0.0f);
    EXPECT_EQ(cache.getValueAtTime(0.0, 0), 0.0f);
    EXPECT_EQ(cache.getSmoothedValueAtTime(0.0, 0, 1.0), 0.0f);
    EXPECT_EQ(cache.getBeatCountAtTime(10.0), 0);
}
