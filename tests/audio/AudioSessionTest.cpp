// The decisions of the render's pick-up on an instance's audio state: the automatic load of
// "audio_file", and jobs that cannot run. The companion tool is absent (HOME is a fresh folder).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "audio/AudioDataCache.h"
#include "audio/AudioSession.h"
#include "tests/support/FakeAudioHome.h"

namespace {

const char* const kAnalysis =
    R"({"format": "tessary_vfx_audio_analysis", "stems": ["mix", "drums"],
        "frames": {"mix": [[0.5]], "drums": [[0.25]]}, "channel_order": ["rms_energy"]})";

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(home.path("a.json")) << kAnalysis;
        std::ofstream(home.path("broken.json")) << "{}";
        std::ofstream(home.path("song.wav")) << "RIFF";
        std::ofstream(home.path("song.tessary_audio")) << kAnalysis;
        std::ofstream(home.path("lonely.flac")) << "fLaC";
    }
    testenv::FakeAudioHome home;  // without the tool
    const std::string& dir = home.dir();
};

TEST_F(AudioSessionTest, AutomaticLoadOncePerValue) {
    struct Case {
        const char* file;
        const char* status;  // of the first render
        bool loaded;
        bool triedAgain;  // the next render looks again
    };
    const Case cases[] = {
        {"a.json", "", true, false},
        {"song.wav", "", true, false},  // its sidecar
        {"broken.json", "Audio analysis unreadable: Invalid format: expected tessary_vfx_audio_analysis", false, false},
        {"missing.mp3", "Audio file not found: ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AudioSession session;
        const std::string value = dir + "/" + c.file;
        bool rebuild = false;
        std::string status = session.loadAutomatically(value, rebuild);
        EXPECT_EQ(status, std::string(c.status) + (c.triedAgain ? value : ""));
        EXPECT_EQ(session.hasLoadedAnalysis(), c.loaded);
        EXPECT_EQ(rebuild, c.loaded);
        EXPECT_EQ(session.filePath, c.triedAgain ? "" : value);
        status = session.loadAutomatically(value, rebuild);
        EXPECT_EQ(status.empty(), !c.triedAgain);
    }
}

TEST_F(AudioSessionTest, AnAudioFileWithoutAnalysisStartsAJobThatFailsWithoutTheTool) {
    AudioSession session;
    bool rebuild = false;
    EXPECT_EQ(session.loadAutomatically(dir + "/lonely.flac", rebuild), "");
    EXPECT_FALSE(session.jobRunning());
    EXPECT_EQ(session.pickUpFinishedJob(rebuild), "");
    EXPECT_EQ(session.pickUpFailedJob(), "Analysis failed — check log");
    EXPECT_EQ(session.pickUpFailedJob(), "");  // reported once
    // The same value is not tried again: the job that failed was its attempt.
    EXPECT_EQ(session.loadAutomatically(dir + "/lonely.flac", rebuild), "");
    EXPECT_FALSE(rebuild);
}

TEST_F(AudioSessionTest, ModulationAndToolStatusNeedNothingLoaded) {
    AudioSession session;
    AudioVisualizerData record{};
    record.showMonitor = 1;
    ModulationInputs inputs;
    inputs.routes.resize(2);
    EXPECT_TRUE(session.modulate(inputs, record).empty());
    EXPECT_EQ(record.showMonitor, 1);  // untouched without an analysis
    session.writeToolStatus(record);
    EXPECT_EQ(record.toolRunning, 0);
}

}  // namespace
