// The analysis document: loading, its failure texts, and the lookups the modulation makes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio/AudioDataCache.h"
#include "tests/audio/SidecarBuilder.h"

namespace {

// A document with the required format, plus the given members.
std::string doc(const std::string& members) {
    // The format member always comes first, and other members follow it after a comma. doc("") is
    // a document holding only the format.
    return R"({"format":"tessary_vfx_audio_analysis")" + (members.empty() ? "" : "," + members) + "}";
}

// A single-channel mix whose frame k holds the value k.
std::string rampFrames(int n) {
    std::string frames = "[";
    // For example, rampFrames(3) gives [[0],[1],[2]], so frame k reads k on channel 0.
    for (int k = 0; k < n; ++k) frames += (k ? ",[" : "[") + std::to_string(k) + "]";
    return frames + "]";
}

struct Loaded {
    AudioDataCache cache;
    bool ok = false;
};

// Each test gets its own temporary directory. Repeated loads in one test rewrite the same file
// name.
class AudioDataCacheTest : public ::testing::Test {
protected:
    // Loads text through a file, as a plain JSON file or wrapped in a sidecar.
    bool load(AudioDataCache& cache, const std::string& text, bool asSidecar = false) {
        // A sidecar is wrapped by sidecar::obscured and given the .tessary_audio extension. A
        // plain file is written as .json text.
        const std::string path = asSidecar ? dir.write("a.tessary_audio", sidecar::obscured(text))
                                           : dir.write("a.json", text);
        return cache.loadFromJSON(path);
    }
    sidecar::TempDir dir;
};

}  // namespace

// The format must match exactly, so even a trailing blank fails. Naming a mix in stems without
// giving it frames counts as having no frame data.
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

// rfind with position 0 only matches at the start, so this asserts that lastError begins with the
// prefix. Comments in the JSON are refused like any other syntax error.
TEST_F(AudioDataCacheTest, LibraryErrorsArePrefixed) {
    const std::string texts[] = {
        "TQB",                                              // three bytes are JSON text, and not JSON
        R"({"format":"tessary_vfx_audio_analysis", /* no comments */ "frames":[[1]]})",
        doc(R"("channel_order":["a", 3],"frames":[[1]])"),   // a non-string channel name
        doc(R"("stems":["a", null],"frames":[[1]])"),        // a non-string stem name
        doc(R"("frames":[[1, "x"]])"),                       // a non-number in a frame
        doc(R"("frames":{"mix":5},"stems":["mix"])"),        // a frame array that is no array
    };
    for (const std::string& text : texts) {
        AudioDataCache cache;
        EXPECT_FALSE(load(cache, text)) << text;
        EXPECT_EQ(cache.lastError.rfind("JSON parse error: ", 0), 0u) << cache.lastError;
    }
}

// A missing file is reported with its full path. Flipping one bit of the wrapped bytes must be
// caught by the sidecar's CRC32 check.
TEST_F(AudioDataCacheTest, BadSidecarsAndMissingFilesNameTheReason) {
    AudioDataCache cache;
    const std::string missing = dir.path() + "/none.tessary_audio";
    EXPECT_FALSE(cache.loadFromJSON(missing));
    EXPECT_EQ(cache.lastError, "Failed to load sidecar: could not open sidecar: " + missing);

    sidecar::Bytes broken = sidecar::obscured(doc(R"("frames":[[1]])"));
    // This flips the lowest bit of byte 40 of the wrapped file.
    broken[40] ^= 1;
    AudioDataCache corrupted;
    EXPECT_FALSE(corrupted.loadFromJSON(dir.write("bad.tessary_audio", broken)));
    EXPECT_EQ(corrupted.lastError, "Failed to load sidecar: sidecar CRC32 mismatch (file corrupted or tampered)");
}

// The document is loaded as a sidecar here, so the wrapped path must read every member.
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
    // The channel count follows the length of channel_order, duplicates included, so it is 3 here.
    EXPECT_EQ(cache.channelCount, 3);
    EXPECT_EQ(cache.getChannelIndex("bass"), 2);  // a repeated name maps to its last position
    EXPECT_EQ(cache.getChannelIndex("rms_energy"), 1);
    EXPECT_EQ(cache.getChannelIndex("mid"), -1);
    EXPECT_EQ(cache.getStemIndex("mix"), 1);
    EXPECT_EQ(cache.getStemIndex("Mix"), -1);
    // The mix index is the position of "mix" in the stems list, not in the frames object.
    EXPECT_EQ(cache.mixStemIndex, 1);
    // A short frame is padded with 0, a long one cut to the channel count.
    const std::vector<std::vector<float>> mix = {{0.5f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}};
    EXPECT_EQ(cache.mixFrames, mix);
    // Stem 0 is drums, the first in the stems list, and its channel 2 holds 7.
    EXPECT_EQ(cache.getStemRawValue(0, 0, 2), 7.0f);
    EXPECT_EQ(cache.beatTimes.size(), 3u);
}

// Without timing, the rate defaults to 86 and the duration is frames divided by rate: 172 / 86
// gives 2 s, 48 frames at fps 24 give 2 s, and one frame gives 1/86 s. With a missing or non-array
// channel_order there are 11 channels, and stems default to a lone mix.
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

// Trailing blanks and line breaks are stripped from the path before the file is opened.
TEST_F(AudioDataCacheTest, PathLosesTrailingLineBreaksAndBlanks) {
    AudioDataCache cache;
    const std::string path = dir.write("a.json", doc(R"("frames":[[1]])"));
    EXPECT_TRUE(cache.loadFromJSON(path + " \t\r\n")) << cache.lastError;
}

// A one-value frame is padded with zeros up to the default 11 channels.
TEST_F(AudioDataCacheTest, ShortFrameReadsZeroOnMissingChannels) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, doc(R"("frames":[[0.5]])")));
    EXPECT_EQ(cache.getStemRawValue(0, 0, 0), 0.5f);
    for (int channel = 1; channel < 11; ++channel) EXPECT_EQ(cache.getStemRawValue(0, 0, channel), 0.0f);
}

// At 100 frames a second, t seconds is position x = 100 t on a ramp whose frame k reads k.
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
    // Here the mix is stem 0, so the mix lookup matches the stem lookup.
    EXPECT_FLOAT_EQ(cache.getValueAtTime(0.1025, 0), 10.25f);
    // Stem 1 does not exist here, so this and the negative stem read 0.
    EXPECT_EQ(cache.getStemValueAtTime(1, 0.5, 0), 0.0f);
    EXPECT_EQ(cache.getStemValueAtTime(-1, 0.5, 0), 0.0f);
    // Frame 100 is one past the last frame, so raw reads outside 0 to 99 give 0.
    EXPECT_EQ(cache.getStemRawValue(0, 100, 0), 0.0f);
    EXPECT_EQ(cache.getStemRawValue(0, -1, 0), 0.0f);
}

// At 10 frames a second, a 0.2 s window takes 2 frames on each side of t. At 0.5 s that is frames
// 3 to 7, whose ramp values average 5. A 10 s window covers all ten frames, which average 4.5.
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
    // The mix form of the smoothed lookup gives the same average as stem 0.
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

// A zero, negative or huge rate, with a duration longer than the 10 frames, must still give plain
// and smoothed reads within the ramp's 0 to 9.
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
    // A total_frames of 1e30 is clamped to INT_MAX instead of overflowing.
    ASSERT_TRUE(load(cache, doc(R"("timing":{"total_frames":1e30},"frames":[[1]])")));
    EXPECT_EQ(cache.totalFrames, 2147483647);
}

TEST_F(AudioDataCacheTest, BeatCountIncludesABeatAtThatInstant) {
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, doc(R"("frames":[[1]],"beat_times":[0.5,1.0,1.5])")));
    struct Case { double seconds; int beats; };
    // A beat exactly at t counts, so 1.0 s counts beats 0.5 and 1.0. Times before the first beat
    // count none, and times after the last count all three.
    const Case cases[] = {{0.0, 0}, {0.5, 1}, {0.99, 1}, {1.0, 2}, {1.5, 3}, {100.0, 3}, {-1.0, 0}};
    for (const Case& c : cases) EXPECT_EQ(cache.getBeatCountAtTime(c.seconds), c.beats) << c.seconds;
}

TEST_F(AudioDataCacheTest, AnUnloadedCacheAnswersZero) {
    AudioDataCache cache;
    // The empty channel_order makes the load fail, so the frames and beat times in the text must
    // not be answered.
    EXPECT_FALSE(load(cache, doc(R"("frames":[[1]],"beat_times":[0.5],"channel_order":[])")));
    EXPECT_EQ(cache.getStemRawValue(0, 0, 0), 0.0f);
    EXPECT_EQ(cache.getValueAtTime(0.0, 0), 0.0f);
    EXPECT_EQ(cache.getSmoothedValueAtTime(0.0, 0, 1.0), 0.0f);
    EXPECT_EQ(cache.getBeatCountAtTime(10.0), 0);
}

namespace {

// The separator goes between pieces only; for example, repeated("[0]", 3) gives [0],[0],[0]. The
// reservation allows one separator character per piece.
std::string repeated(const std::string& piece, size_t n, const char* separator = ",") {
    std::string out;
    out.reserve((piece.size() + 1) * n);
    for (size_t k = 0; k < n; ++k) {
        if (k) out += separator;
        out += piece;
    }
    return out;
}

std::string quotedNames(const std::string& prefix, size_t n) {
    std::string out;
    // For example, quotedNames("c", 3) gives "c0","c1","c2", quotes included, without brackets.
    for (size_t k = 0; k < n; ++k) out += (k ? ",\"" : "\"") + prefix + std::to_string(k) + "\"";
    return out;
}

// n distinct channel names of 256 bytes each.
std::string longChannelNames(size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) {
        const std::string number = std::to_string(k);
        // Padding with n keeps each name exactly 256 bytes while the number keeps them distinct.
        // For k = 12 that is 254 n's then 12.
        out += (k ? ",\"" : "\"") + std::string(256 - number.size(), 'n') + number + "\"";
    }
    return out;
}

// One channel and 888,000 frames, with the texts of `members`: the frames and their copy as the
// mix hold 15,984,000 values, 16,000 short of the budget, so a text of tens of thousands of
// values tips them over.
std::string framesNearTheBudget(const std::string& members) {
    return doc(members + R"("channel_order":["c"],"frames":[)" + repeated("[0]", 888000) + "]");
}

// For example, nested(3) gives [[[]]]: depth opening brackets, then as many closing ones.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// channels named c0, c1, ... and that many empty frames: every frame is all padding.
std::string emptyFrames(size_t channels, size_t frames) {
    // Each frame is written as [], so every channel value comes from padding.
    return doc(R"("channel_order":[)" + quotedNames("c", channels) + R"(],"frames":[)" + repeated("[]", frames) + "]");
}

// One stem listed `times` times, with frames of `channels` values of which only the first is written.
std::string repeatedStem(size_t times, size_t channels, size_t frames) {
    // Each listing of the stem name refers to the same frames list under "drums".
    return doc(R"("channel_order":[)" + quotedNames("c", channels) + R"(],"stems":[)" +
               repeated(R"("drums")", times) + R"(],"frames":{"drums":[)" + repeated("[0.25]", frames) + "]}");
}

// The shape of a ten-minute analysis: 43 frames per second, 24 channels, 8 stems. Value of
// stem s, frame k, channel c: (k % 7) + c + 10 s, written as an integer.
constexpr int kRealFrames = 25800, kRealChannels = 24, kRealStems = 8;
// For example, stem 1, frame 8, channel 2 gives 1 + 2 + 10 = 13.
float realValue(int stem, int frame, int channel) { return static_cast<float>(frame % 7 + channel + 10 * stem); }

std::string realShaped() {
    const char* const stemNames[kRealStems] = {"mix", "drums", "bass", "vocals", "guitar", "piano", "other", "fx"};
    std::string text = R"({"format":"tessary_vfx_audio_analysis","timing":{"analysis_rate":43},"channel_order":[)" +
                       quotedNames("c", kRealChannels) + R"(],"stems":[)";
    // The stems are listed in the same order as the frames members, with mix first, so the mix
    // index is 0.
    for (int s = 0; s < kRealStems; ++s) text += std::string(s ? "," : "") + "\"" + stemNames[s] + "\"";
    text += R"(],"frames":{)";
    for (int s = 0; s < kRealStems; ++s) {
        text += std::string(s ? "," : "") + "\"" + stemNames[s] + "\":[";
        for (int k = 0; k < kRealFrames; ++k) {
            text += k ? ",[" : "[";
            for (int c = 0; c < kRealChannels; ++c) {
                // Values are written as integers, so the parsed floats equal realValue exactly.
                text += (c ? "," : "") + std::to_string(static_cast<int>(realValue(s, k, c)));
            }
            text += "]";
        }
        text += "]";
    }
    // Two beats at 0.5 s and 1.0 s mean a count of 2 at 2.0 s.
    return text + R"(},"beat_times":[0.5,1.0]})";
}

}  // namespace

// Documents of every shape that once made a small file cost gigabytes, and a real-sized
// analysis: each loads with its values or fails with its reason.
TEST_F(AudioDataCacheTest, HostileShapesLoadOrFailWithTheirReason) {
    const std::string framesTooLarge = "Analysis too large: its frames would hold more than 16000000 values";
    const std::string stretchTooLong =
        "Analysis JSON has a stretch of more than 1048576 bytes without a number or text";
    struct Case {
        const char* name;
        std::string text;
        bool asSidecar;
        std::string error;  // empty: loads
        std::function<void(const AudioDataCache&)> check;
    };
    // Among the cases: nesting of 100,000 levels passes the 64-level bound while 60 levels do not;
    // 1,000 channels of 2,000 frames make 2,000,000 values while 20,000 frames make 20,000,000,
    // past the 16,000,000 budget; and 2,000 channels or 300 stems pass their caps of 1,024 and
    // 256.
    const Case cases[] = {
        {"nesting past the bound", doc(R"("extra":)" + nested(100000) + R"(,"frames":[[1]])"), false,
         "Analysis JSON nested deeper than 64 levels", nullptr},
        {"nesting within the bound, in a member nobody reads", doc(R"("extra":)" + nested(60) + R"(,"frames":[[1]])"),
         false, "", [](const AudioDataCache& c) { EXPECT_EQ(c.getStemRawValue(0, 0, 0), 1.0f); }},
        {"a million tiny elements", doc(R"("extra":[)" + repeated("0", 1000000) + R"(],"frames":[[1]])"), false, "",
         [](const AudioDataCache& c) { EXPECT_EQ(c.mixFrames.size(), 1u); }},
        {"seventeen million tiny elements, compressed",
         doc(R"("extra":[)" + repeated("0", 17000000) + R"(],"frames":[[1]])"), true,
         "Analysis too large: more than 16000000 JSON values", nullptr},
        {"2,000 channel names", emptyFrames(2000, 10), false, "Analysis too large: more than 1024 channels", nullptr},
        {"300 stem names", doc(R"("stems":[)" + quotedNames("s", 300) + R"(],"frames":[[1]])"), false,
         "Analysis too large: more than 256 stems", nullptr},
        {"1,000 channels and 2,000 empty frames", emptyFrames(1000, 2000), false, "",
         [](const AudioDataCache& c) {
             EXPECT_EQ(c.channelCount, 1000);
             ASSERT_EQ(c.mixFrames.size(), 2000u);
             // An empty frame is padded to 1,000 zeros.
             EXPECT_EQ(c.mixFrames[1999], std::vector<float>(1000, 0.0f));
         }},
        {"1,000 channels and 20,000 empty frames", emptyFrames(1000, 20000), false, framesTooLarge, nullptr},
        {"one stem name fifty times", repeatedStem(50, 11, 100), false, "",
         [](const AudioDataCache& c) {
             // Each of the 50 listings gets a stem entry of its own, all with equal frames.
             ASSERT_EQ(c.stemFrames.size(), 50u);
             for (const auto& frames : c.stemFrames) EXPECT_EQ(frames, c.stemFrames[0]);
             // The last stem and last frame still read the one written value. The other 10
             // channels are padding.
             EXPECT_EQ(c.getStemRawValue(49, 99, 0), 0.25f);
             EXPECT_EQ(c.mixStemIndex, 0);  // no stem named mix: the first serves
         }},
        {"one stem name fifty times, 1,000 channels", repeatedStem(50, 1000, 2000), false, framesTooLarge, nullptr},
        {"a sidecar whose frames expand past the budget",
         doc(R"("channel_order":[)" + quotedNames("c", 1000) + R"(],"frames":[)" + repeated("[0]", 100000) + "]"),
         true, framesTooLarge, nullptr},
        {"two megabytes of white space, compressed",
         doc(R"("frames":[[1]],"extra":)" + std::string(2 << 20, ' ') + "0"), true, stretchTooLong, nullptr},
        {"a text of two megabytes", doc(R"("frames":[[1]],"extra":")" + std::string(2 << 20, 'x') + "\""), false,
         stretchTooLong, nullptr},
        // The frames and their copy as the mix alone hold 15,998,064 values: the names tip them over.
        {"1,024 channel names of 256 bytes and frames that fill the rest of the budget",
         doc(R"("channel_order":[)" + longChannelNames(1024) + R"(],"frames":[)" + repeated("[0]", 7751) + "]"), false,
         framesTooLarge, nullptr},
        {"frames just short of the budget", framesNearTheBudget(""), false, "",
         [](const AudioDataCache& c) { EXPECT_EQ(c.mixFrames.size(), 888000u); }},
        {"frames just short of the budget and a version of 200 KB",
         framesNearTheBudget(R"("version":")" + std::string(200000, 'v') + R"(",)"), false, framesTooLarge, nullptr},
        {"frames just short of the budget and a source file name of 200 KB",
         framesNearTheBudget(R"("metadata":{"source_file":")" + std::string(200000, 's') + R"("},)"), false,
         framesTooLarge, nullptr},
        {"frames just short of the budget and 256 stem names of 256 bytes",
         framesNearTheBudget(R"("stems":[)" + longChannelNames(256) + "],"), false, framesTooLarge, nullptr},
        {"beat times and frames that pass the budget together",
         doc(R"("channel_order":["c"],"frames":[)" + repeated("[0]", 600000) + R"(],"beat_times":[)" +
             repeated("0.5", 4000000) + "]"),
         false, framesTooLarge, nullptr},
        {"a megabyte of white space between values",
         doc(R"("frames":[[1]],"extra":[0,)" + std::string(1000000, ' ') + "1]"), false, "",
         [](const AudioDataCache& c) { EXPECT_EQ(c.mixFrames.size(), 1u); }},
        {"numbers past the float range", doc(R"("channel_order":["a","b","c"],"frames":[[3.4028235e38,-1e39,1e400]])"),
         false, "JSON parse error: [json.exception.out_of_range.406] number overflow parsing '1e400'", nullptr},
        {"numbers at the edge of the float range", doc(R"("channel_order":["a","b"],"frames":[[3.4028235e38,-1e39]])"),
         false, "",
         [](const AudioDataCache& c) {
             // 3.4028235e38 reads as the float maximum and -1e39 becomes -infinity. In the case
             // before, 1e400 is past the double range and the parse itself fails.
             EXPECT_EQ(c.getStemRawValue(0, 0, 0), std::numeric_limits<float>::max());
             EXPECT_EQ(c.getStemRawValue(0, 0, 1), -std::numeric_limits<float>::infinity());
         }},
        {"a real-sized analysis", realShaped(), true, "",
         [](const AudioDataCache& c) {
             ASSERT_EQ(c.stemFrames.size(), static_cast<size_t>(kRealStems));
             EXPECT_EQ(c.channelCount, kRealChannels);
             EXPECT_EQ(c.totalFrames, kRealFrames);
             // 25,800 frames at 43 a second last 600 s.
             EXPECT_DOUBLE_EQ(c.durationSeconds, kRealFrames / 43.0);
             EXPECT_EQ(c.mixStemIndex, 0);
             for (int s = 0; s < kRealStems; ++s) {
                 for (int k : {0, 1, 12345, kRealFrames - 1}) {
                     // The first and last frames and channels of every stem are spot-checked
                     // against the formula the text was written from.
                     for (int ch : {0, 23}) EXPECT_EQ(c.getStemRawValue(s, k, ch), realValue(s, k, ch));
                 }
             }
             EXPECT_EQ(c.getBeatCountAtTime(2.0), 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDataCache cache;
        const bool ok = load(cache, c.text, c.asSidecar);
        // Success must match an empty expected error, and a successful load must leave lastError
        // empty.
        EXPECT_EQ(ok, c.error.empty()) << cache.lastError;
        EXPECT_EQ(cache.lastError, c.error);
        if (ok && c.check) c.check(cache);
        if (!ok) {
            // A failed load keeps no frames from the part it read.
            EXPECT_TRUE(cache.mixFrames.empty() && cache.stemFrames.empty());
        }
    }
}

// Names as long as a real analysis needs load as they are; a longer one in a list the analysis
// keeps is refused, naming the list and the name's place in it.
TEST_F(AudioDataCacheTest, ANameLongerThan256BytesIsRefused) {
    // 256 bytes is the longest name accepted, and 257 is the shortest refused.
    const std::string longest(256, 'n');
    const std::string tooLong(257, 'n');
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: loads
    };
    const Case cases[] = {
        {"names of 256 bytes",
         doc(R"("channel_order":["a",")" + longest + R"("],"stems":["mix",")" + longest +
             R"("],"frames":{"mix":[[1,2]]})"),
         ""},
        {"a channel name of 257 bytes", doc(R"("channel_order":["a",")" + tooLong + R"("],"frames":[[1,2]])"),
         "Analysis too large: channel name 2 is longer than 256 bytes"},
        {"a stem name of 257 bytes", doc(R"("stems":["mix","drums",")" + tooLong + R"("],"frames":{"mix":[[1]]})"),
         "Analysis too large: stem name 3 is longer than 256 bytes"},
        {"a long text in a member nobody reads", doc(R"("extra":[")" + tooLong + R"("],"frames":[[1]])"), ""},
    };
    // Refusal names the list and the 1-based place of the name in it, as the case texts show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDataCache cache;
        EXPECT_EQ(load(cache, c.text), c.error.empty()) << cache.lastError;
        EXPECT_EQ(cache.lastError, c.error);
    }
    // The accepted long names must still be found by exact lookup, and the long stem is stem 1.
    AudioDataCache cache;
    ASSERT_TRUE(load(cache, cases[0].text));
    EXPECT_EQ(cache.getChannelIndex(longest), 1);
    EXPECT_EQ(cache.getStemIndex(longest), 1);
    // Stem 0 is the mix, whose channel 1, the long-named one, holds 2.
    EXPECT_EQ(cache.getStemRawValue(0, 0, 1), 2.0f);
}

// The stretch bound follows texts through their escapes: a quote written \" inside a text does
// not end it, so what follows is not taken for one long text.
TEST_F(AudioDataCacheTest, AnEscapedQuoteInATextOfALongDocumentLoads) {
    AudioDataCache cache;
    const std::string text =
        doc(R"("metadata":{"source_file":"12\" vinyl \\"},"frames":[)" + repeated("[0.5]", 200000) + "]");
    // The document is longer than the 1048576-byte stretch bound. If \" were taken as the end of
    // the text, everything after it would read as one text past that bound.
    ASSERT_GT(text.size(), size_t{1} << 20);
    ASSERT_TRUE(load(cache, text)) << cache.lastError;
    EXPECT_EQ(cache.sourceFile, "12\" vinyl \\");
    EXPECT_EQ(cache.mixFrames.size(), 200000u);
}

// Beat times are numbers: anything else in the list is a type error of the document; a list
// that is no array is ignored.
TEST_F(AudioDataCacheTest, ABeatTimeThatIsNotANumberIsATypeError) {
    struct Case {
        const char* beats;
        std::string error;  // empty: loads
    };
    const Case cases[] = {
        {R"([0.5,"1.0"])", "JSON parse error: type must be number, but is string"},
        {"[0.5,null]", "JSON parse error: type must be number, but is null"},
        {"[[0.5]]", "JSON parse error: type must be number, but is array"},
        {R"("0.5")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        AudioDataCache cache;
        // A non-number inside the list fails the load with the library's type message. A string in
        // place of the list is ignored and the load succeeds.
        EXPECT_EQ(load(cache, doc(std::string(R"("frames":[[1]],"beat_times":)") + c.beats)), c.error.empty());
        EXPECT_EQ(cache.lastError, c.error);
        // No beat times are kept, whether the load failed or the list was ignored.
        EXPECT_TRUE(cache.beatTimes.empty());
    }
}
