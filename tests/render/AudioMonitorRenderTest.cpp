// The audio monitor through the render road at 1920 x 1080: the instance's monitor record,
// set by the test, reaches final processing, which draws the monitor over the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cuda/AudioVisualizerData.h"
#include "tests/cuda/AudioMonitorProbes.h"
#include "tests/render/RenderHarness.h"

namespace {

using monitor_probe::Rgba;
using render::ProbePlugin;
using render::ProbeSession;

const char* const kDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<effect name="Monitor Probe" category="Tests" version="1.0" debug_level="none">
  <description>Probe of the audio monitor in final processing</description>
  <inputs>
    <source name="Source" noinput="error"/>
  </inputs>
  <parameters>
    <parameter name="gain" type="float" label="Gain" default="0.5" min="0" max="1"/>
  </parameters>
  <pipeline>
    <process name="main"><cuda file="quorvel.cu" executions="1"/></process>
  </pipeline>
</effect>
)";

// The source; the probe kernel's one pass adds 1 to blue.
const std::array<float, 4> kSource = {0.5f, 1.0f, 0.25f, 0.4f};
const Rgba kAfterPipeline = {0.5f, 1.0f, 1.25f, 0.4f};

class AudioMonitorRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProbePlugin::instance().useDefinition(kDefinition); }

    // Renders one 1920 x 1080 frame with the given record and returns the output image.
    static testhost::Image renderWith(const AudioVisualizerData& viz) {
        ProbeSession session;
        auto inst = session.create();
        inst->clip("Source").setImage(
            testhost::Image::rgbaFloat(monitor_probe::kWidth, monitor_probe::kHeight, kSource));
        ProbePlugin::instance().setVisualizer(*inst, &viz);
        EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
        return inst->output();
    }

    static Rgba pixel(const testhost::Image& image, int x, int y) {
        const float* p = image.pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    // Renders with the record and checks the probe points and the titles ("ROUTES" only
    // with route slots).
    static void expectMonitor(const AudioVisualizerData& viz, const Rgba& background) {
        const testhost::Image out = renderWith(viz);
        ASSERT_FALSE(out.empty());
        expectProbes(out, viz, background);
        auto at = [&out](int x, int y) { return pixel(out, x, y); };
        EXPECT_TRUE(monitor_probe::stemsTitleDrawn(at));
        EXPECT_EQ(monitor_probe::routesTitleDrawn(at), viz.slotCount > 0 || viz.routeCount > 0);
    }

    static void expectProbes(const testhost::Image& image, const AudioVisualizerData& viz, const Rgba& background) {
        for (const monitor_probe::Probe& p : monitor_probe::probesFor(viz, background)) {
            const Rgba actual = pixel(image, p.pixel.x, p.pixel.y);
            std::ostringstream s;
            bool same = true;
            for (int k = 0; k < 4; ++k) {
                same = same && std::fabs(actual[k] - p.expected[k]) <= 1e-4f;
                s << (k ? ", " : "(") << actual[k];
            }
            EXPECT_TRUE(same) << p.what << " at (" << p.pixel.x << ", " << p.pixel.y << "): actual " << s.str()
                              << ")";
        }
    }
};

}  // namespace

TEST_F(AudioMonitorRender, MonitorReplacesTheFrameAndMakesItOpaque) {
    // 16 stems and 16 route slots; without the dimmed backdrop the passes do not run.
    expectMonitor(monitor_probe::filledRecord(16, 16), {0.0f, 0.0f, 0.0f, 1.0f});
}

TEST_F(AudioMonitorRender, DimmedFrameShowsThroughAndBadSelectionsHighlightNothing) {
    AudioVisualizerData viz = monitor_probe::filledRecord(0, 0);
    viz.showDimmedEffect = 1;
    viz.selectedStem = 99;
    viz.selectedSource = -1;
    viz.selectedRoute = -3;
    expectMonitor(viz, {kAfterPipeline[0] * 0.18f, kAfterPipeline[1] * 0.18f, kAfterPipeline[2] * 0.18f, 1.0f});
}

TEST_F(AudioMonitorRender, WithTheMonitorOffTheFrameIsUnchanged) {
    AudioVisualizerData viz = monitor_probe::filledRecord(16, 16);
    viz.showMonitor = 0;
    viz.showDimmedEffect = 1;
    const testhost::Image out = renderWith(viz);
    ASSERT_FALSE(out.empty());
    for (int y = 0; y < monitor_probe::kHeight; y += 7) {
        for (int x = 0; x < monitor_probe::kWidth; x += 5) {
            ASSERT_EQ(pixel(out, x, y), kAfterPipeline) << "(" << x << ", " << y << ")";
        }
    }
}
