// The audio pick-up seen through the render road: a loaded analysis modulates what the kernels
// read, the monitor without dimming replaces the effect's passes, and a frame rendered again
// reads the same values. The companion tool is a script under a temporary HOME, so the full
// audio block is described.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/render/RenderHarness.h"
#include "tests/support/FakeAudioHome.h"

namespace {

using render::ProbePlugin;
using render::ProbeSession;

const char* const kDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<effect name="Audio Render Probe" category="Tests" version="1.0" debug_level="none">
  <description>Probe of the audio modulation</description>
  <inputs>
    <source name="Source" noinput="error"/>
  </inputs>
  <parameters>
    <parameter name="amount" type="float" label="Amount" default="0.25" min="0" max="1"/>
    <parameter name="steps" type="int" label="Steps" default="3" min="0" max="10"/>
  </parameters>
  <pipeline>
    <process name="main"><cuda file="quorvel.cu"/></process>
  </pipeline>
  <audio_reactive slots="3">
    <target name="amount"/>
    <target name="steps"/>
  </audio_reactive>
</effect>
)";

// RMS energy 0.5 and onset 0.1 at every instant of a ten-second mix.
const char* const kConstantAnalysis = R"({"format": "tessary_vfx_audio_analysis",
  "timing": {"analysis_rate": 10, "duration_seconds": 10},
  "channel_order": ["onset_strength", "rms_energy"],
  "frames": [)";

std::string constantAnalysis() {
    std::string text = kConstantAnalysis;
    for (int f = 0; f < 100; ++f) text += std::string(f ? ", " : "") + "[0.1, 0.5]";
    return text + "]}";
}

// HOME for the whole file: the tool must be there when the host first describes the effect.
class AudioHome : public ::testing::Environment {
public:
    void SetUp() override {
        home = std::make_unique<testenv::FakeAudioHome>();
        home->installTool("exit 0");
        std::ofstream(home->path("analysis.json")) << constantAnalysis();
    }
    void TearDown() override { home.reset(); }
    static std::string path(const std::string& name) { return home->path(name); }

private:
    static std::unique_ptr<testenv::FakeAudioHome> home;
};
std::unique_ptr<testenv::FakeAudioHome> AudioHome::home;
::testing::Environment* const home = ::testing::AddGlobalTestEnvironment(new AudioHome);

class AudioRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProbePlugin::instance().useDefinition(kDefinition); }

    std::unique_ptr<testhost::Instance> withAnalysis(ProbeSession& session) {
        auto inst = session.create();
        inst->clip("Source").setImage(render::gradientImage(6, 4));
        EXPECT_EQ(inst->setParam("audio_file", AudioHome::path("analysis.json")), kOfxStatOK);
        return inst;
    }

    static std::vector<probe::Pass> renderAt(ProbeSession& session, testhost::Instance& inst, double time) {
        session.clearPasses();
        testhost::RenderRequest request;
        request.time = time;
        EXPECT_EQ(inst.render(request), kOfxStatOK) << session.log->dump();
        return session.newPasses();
    }
};

TEST_F(AudioRender, RoutesChangeWhatTheKernelReads) {
    ProbeSession session(testhost::HostIdentity::generic());
    auto inst = withAnalysis(session);
    // Route 1: RMS energy added to "amount". Route 2: "steps" times 4 × RMS energy.
    ASSERT_EQ(inst->setParam("audio_source_1", 2), kOfxStatOK);
    ASSERT_EQ(inst->setParam("audio_source_2", 2), kOfxStatOK);
    ASSERT_EQ(inst->setParam("audio_operator_2", 1), kOfxStatOK);
    ASSERT_EQ(inst->setParam("audio_amplitude_2", 4.0), kOfxStatOK);

    const std::vector<probe::Pass> passes = renderAt(session, *inst, 12);
    ASSERT_FALSE(passes.empty());
    EXPECT_FLOAT_EQ(passes[0].animated.floatValues[0], 0.25f + 0.5f);
    EXPECT_EQ(passes[0].animated.intValues[0], 6);

    // Muting every route leaves the definition's values.
    ASSERT_EQ(inst->setParam("audio_mute_all", true), kOfxStatOK);
    const std::vector<probe::Pass> muted = renderAt(session, *inst, 12);
    ASSERT_FALSE(muted.empty());
    EXPECT_FLOAT_EQ(muted[0].animated.floatValues[0], 0.25f);
    EXPECT_EQ(muted[0].animated.intValues[0], 3);
}

TEST_F(AudioRender, TheMonitorWithoutDimmingRunsNoEffectPass) {
    ProbeSession session(testhost::HostIdentity::generic());
    auto inst = withAnalysis(session);
    ASSERT_EQ(inst->setParam("audio_show_monitor", true), kOfxStatOK);
    EXPECT_TRUE(renderAt(session, *inst, 0).empty());
    // The monitor covers the frame: opaque, and not the source's gradient (red x, green y).
    for (const auto& xy : {std::pair<int, int>{0, 0}, {3, 2}, {5, 3}}) {
        const float* p = inst->output().pixel(xy.first, xy.second);
        EXPECT_FLOAT_EQ(p[3], 1.0f) << xy.first << "," << xy.second;
        EXPECT_FALSE(p[0] == static_cast<float>(xy.first) && p[1] == static_cast<float>(xy.second))
            << xy.first << "," << xy.second;
    }

    ASSERT_EQ(inst->setParam("audio_show_dimmed_effect", true), kOfxStatOK);
    EXPECT_FALSE(renderAt(session, *inst, 0).empty());

    // Without an analysis the switches still decide.
    ASSERT_EQ(inst->setParam("audio_file", ""), kOfxStatOK);
    EXPECT_FALSE(renderAt(session, *inst, 0).empty());
    ASSERT_EQ(inst->setParam("audio_show_dimmed_effect", false), kOfxStatOK);
    EXPECT_TRUE(renderAt(session, *inst, 0).empty());
    ASSERT_EQ(inst->setParam("audio_show_monitor", false), kOfxStatOK);
    EXPECT_FALSE(renderAt(session, *inst, 0).empty());
}

TEST_F(AudioRender, TheSameFrameRenderedTwiceIsIdentical) {
    ProbeSession session(testhost::HostIdentity::generic());
    auto inst = withAnalysis(session);
    ASSERT_EQ(inst->setParam("audio_source_1", 2), kOfxStatOK);
    ASSERT_EQ(inst->setParam("audio_envelope_1", true), kOfxStatOK);
    ASSERT_EQ(inst->setParam("audio_spring_enable_1", true), kOfxStatOK);
    ASSERT_EQ(inst->setParam("audio_autolevel_1", true), kOfxStatOK);
    for (double t : {0.0, 1.0, 2.0, 3.0}) renderAt(session, *inst, t);

    const std::vector<probe::Pass> once = renderAt(session, *inst, 4);
    const testhost::Image first = inst->output();
    const std::vector<probe::Pass> twice = renderAt(session, *inst, 4);
    ASSERT_FALSE(once.empty());
    ASSERT_FALSE(twice.empty());
    EXPECT_EQ(once[0].animated.floatValues[0], twice[0].animated.floatValues[0]);
    EXPECT_NE(once[0].animated.floatValues[0], 0.25f);  // the route did act
    ASSERT_EQ(first.data.size(), inst->output().data.size());
    EXPECT_EQ(std::memcmp(first.data.data(), inst->output().data.data(), first.data.size()), 0);
}

TEST_F(AudioRender, TheRenderThatLoadsTheAnalysisItselfIsAlreadyModulated) {
    ProbeSession session(testhost::HostIdentity::generic());
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(6, 4));
    ASSERT_EQ(inst->setParam("audio_source_1", 2), kOfxStatOK);
    EXPECT_FLOAT_EQ(renderAt(session, *inst, 12).at(0).animated.floatValues[0], 0.25f);  // nothing loaded yet
    // A value no change action announces, as a project or preset load may leave it: the render's
    // own pick-up loads the analysis, and the same frame reads the modulated value.
    testhost::ParamValue file;
    file.s = AudioHome::path("analysis.json");
    inst->param("audio_file")->setStaticValue(file);
    EXPECT_FLOAT_EQ(renderAt(session, *inst, 12).at(0).animated.floatValues[0], 0.25f + 0.5f);
}

}  // namespace
