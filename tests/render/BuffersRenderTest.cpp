// Buffers an instance keeps across frames, seen through the render road: accumulation
// buffers with their strobe and time rules, copies after a process, proxy renders, and the
// definition's device buffers with a count dispatch.
#include <gtest/gtest.h>

#include "tests/render/RenderHarness.h"

namespace {

using render::ProbePlugin;
using render::ProbeSession;

const char* const kDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<effect name="Buffers Probe" category="Tests" version="1.0" debug_level="none">
  <description>Probe of the buffers kept across frames</description>
  <inputs>
    <source name="Source" noinput="error"/>
  </inputs>
  <resources>
    <texture name="grade" file="grade.v2.exr"/>
  </resources>
  <parameters>
    <parameter name="strobe" type="int" label="Strobe" default="1" min="0" max="10"/>
    <parameter name="bins" type="int" label="Bins" default="5" min="0" max="100"/>
  </parameters>
  <pipeline>
    <process name="blur"><cuda file="contour_blur.cu" executions="1"/></process>
    <process name="main"><cuda file="quorvel.cu" executions="1" dispatch="count" buffer="bins"/></process>
  </pipeline>
  <accumulation_buffers>
    <buffer name="trail" strobe_param="strobe"/>
    <buffer name="mid" source_process="blur"/>
  </accumulation_buffers>
  <device_buffers>
    <buffer name="cells" type="float4" count="image"/>
    <buffer name="bins" type="int" count="param:bins"/>
  </device_buffers>
</effect>
)";

class BuffersRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProbePlugin::instance().useDefinition(kDefinition); }

    // Renders at a time and returns the record of the frame's first pass.
    static probe::Pass renderAt(ProbeSession& session, testhost::Instance& inst, double time, double scale = 1.0) {
        session.clearPasses();
        testhost::RenderRequest request;
        request.time = time;
        request.renderScaleX = request.renderScaleY = scale;
        EXPECT_EQ(inst.render(request), kOfxStatOK) << session.log->dump();
        const std::vector<probe::Pass> passes = session.newPasses();
        if (passes.empty()) {
            ADD_FAILURE() << "no pass ran at time " << time;
            return probe::Pass{};
        }
        return passes.front();
    }

    static float blueAt00(const testhost::Instance& inst) { return inst.output().pixel(0, 0)[2]; }
};

TEST_F(BuffersRender, TheTrailTakesTheFinalOutputWhenItsStrobeGateIsOpen) {
    ProbeSession session(testhost::HostIdentity::resolve());
    // Each frame adds its two passes to what the trail held: blue counts the copies.
    ProbePlugin::instance().sampleSlot("contour_blur", -1, "accum_trail");
    ProbePlugin::instance().sampleSlot("quorvel", -1, "pipelineOutput_0");
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(5, 4));
    ASSERT_EQ(inst->setParam("strobe", 3), kOfxStatOK);

    struct FrameExpectation {
        double time;
        bool valid;  // the record says the buffers hold an earlier frame
        float blue;  // output: 2 + blue of the last frame the trail took
    };
    // Frames 1 (the first: copied whatever its gate says), 3 and 6 are taken. The copy
    // into "mid" after the blur must not make frame 1 look like a later one.
    const FrameExpectation frames[] = {
        {1, false, 2.0f}, {2, true, 4.0f}, {3, true, 4.0f}, {4, true, 6.0f},
        {5, true, 6.0f},  {6, true, 6.0f}, {7, true, 8.0f},
    };
    for (const FrameExpectation& f : frames) {
        SCOPED_TRACE(f.time);
        const probe::Pass first = renderAt(session, *inst, f.time);
        EXPECT_EQ(render::slotNames(first), (std::vector<std::string>{"Source", "effectOutput", "pipelineOutput_0",
                                                                      "pipelineOutput_1", "accum_trail", "accum_mid"}));
        EXPECT_EQ(first.system.accumulationValid, f.valid ? 1 : 0);
        EXPECT_FLOAT_EQ(blueAt00(*inst), f.blue);
    }
}

TEST_F(BuffersRender, StepsBackBeyondTheToleranceResetTheBuffers) {
    ProbeSession session(testhost::HostIdentity::resolve());  // tolerance: 15 frames
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(5, 4));
    ASSERT_EQ(inst->setParam("strobe", 3), kOfxStatOK);

    ProbePlugin& probe = ProbePlugin::instance();
    renderAt(session, *inst, 20);
    EXPECT_EQ(renderAt(session, *inst, 10).system.accumulationValid, 1) << "10 frames back is within 15";
    EXPECT_TRUE(probe.accumulation(*inst).valid);
    EXPECT_EQ(probe.accumulation(*inst).lastTime, 10.0);

    renderAt(session, *inst, 20);
    const long copies = cudacpu::callCount("cudaMemcpy2DAsync");
    const probe::Pass back = renderAt(session, *inst, 4);
    EXPECT_EQ(back.system.accumulationValid, 0);
    EXPECT_EQ(back.system.strobeState, 1) << "a forced copy opens the closed gate of frame 4";
    // "mid" after the blur, and "trail" although its gate is closed at frame 4.
    EXPECT_EQ(cudacpu::callCount("cudaMemcpy2DAsync") - copies, 2);
    EXPECT_TRUE(probe.accumulation(*inst).valid);
    EXPECT_EQ(probe.accumulation(*inst).lastTime, 4.0);

    EXPECT_EQ(renderAt(session, *inst, 0).system.accumulationValid, 0) << "time 0 is never valid";
}

TEST_F(BuffersRender, ProxyRendersNeitherAllocateNorCopy) {
    ProbeSession session;
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(8, 6));

    const probe::Pass proxyFirst = renderAt(session, *inst, 1, 0.5);
    EXPECT_EQ(render::slotNames(proxyFirst),
              (std::vector<std::string>{"Source", "effectOutput", "pipelineOutput_0", "pipelineOutput_1"}))
        << "no accumulation buffer before a full-scale frame";

    renderAt(session, *inst, 2);
    const long copies = cudacpu::callCount("cudaMemcpy2DAsync");
    EXPECT_EQ(renderAt(session, *inst, 3, 0.5).system.lastAccumulationTime, 2.0f);
    EXPECT_EQ(cudacpu::callCount("cudaMemcpy2DAsync"), copies) << "a proxy frame copies nothing";
    EXPECT_TRUE(ProbePlugin::instance().accumulation(*inst).valid);
    EXPECT_EQ(ProbePlugin::instance().accumulation(*inst).lastTime, 2.0);
    EXPECT_EQ(renderAt(session, *inst, 4).system.lastAccumulationTime, 2.0f) << "the proxy frame left it as it was";
}

TEST_F(BuffersRender, ACopyAfterAProcessIgnoresTheStrobe) {
    ProbeSession session;
    ProbePlugin::instance().sampleSlot("contour_blur", -1, "Source");
    ProbePlugin::instance().sampleSlot("quorvel", -1, "accum_mid");
    auto inst = session.create();
    for (int t = 1; t <= 4; ++t) inst->clip("Source").setImageAt(t, render::gradientImage(5, 3, 0, 100.0f * t));
    ASSERT_EQ(inst->setParam("strobe", 3), kOfxStatOK);  // would close frames 1, 2 and 4
    for (int t = 1; t <= 4; ++t) {
        SCOPED_TRACE(t);
        renderAt(session, *inst, t);
        // "mid" holds this frame's blur result when the main process reads it.
        EXPECT_TRUE(render::imageMatches(inst->output(), [t](int x, int y) {
            return std::array<float, 4>{float(x) + 100.0f * t, float(y), 2.5f, 1.0f};
        }));
    }
}

TEST_F(BuffersRender, DeviceBuffersFollowTheirCountsAndSizeTheDispatch) {
    ProbeSession session;
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(7, 5));

    renderAt(session, *inst, 1);
    std::vector<probe::Pass> passes = session.newPasses();
    ASSERT_EQ(passes.size(), 2u);
    const DeviceBuffers& buffers = passes[0].deviceBuffers;
    ASSERT_EQ(buffers.bufferCount, 2);
    EXPECT_STREQ(buffers.buffers[0].name, "cells");
    EXPECT_EQ(buffers.buffers[0].elementCount, 35);
    EXPECT_EQ(buffers.buffers[0].elementSize, 16);
    EXPECT_STREQ(buffers.buffers[1].name, "bins");
    EXPECT_EQ(buffers.buffers[1].elementCount, 5);
    EXPECT_EQ(buffers.buffers[1].elementSize, 4);
    EXPECT_NE(buffers.buffers[0].data, nullptr);
    EXPECT_EQ(passes[0].system.dispatchCount, 0);
    EXPECT_EQ(passes[1].system.dispatchCount, 5) << "the main process runs over the bins";

    // Same counts: the same memory. A count parameter of 0 becomes one element.
    const long mallocs = cudacpu::callCount("cudaMalloc");
    renderAt(session, *inst, 2);
    EXPECT_EQ(cudacpu::callCount("cudaMalloc"), mallocs);
    ASSERT_EQ(inst->setParam("bins", 0), kOfxStatOK);
    session.log->mark();
    renderAt(session, *inst, 3);
    passes = session.newPasses();
    EXPECT_EQ(passes[1].deviceBuffers.buffers[1].elementCount, 1);
    EXPECT_EQ(passes[1].system.dispatchCount, 1);
    EXPECT_TRUE(session.log->has("[ERROR] Device buffer 'bins': param 'bins' resolved to 0 (must be > 0)"));
    // A count past the declared maximum of 100 (an expression, a host that does not clamp)
    // allocates and dispatches no more than the maximum.
    ASSERT_EQ(inst->setParam("bins", 2000000000), kOfxStatOK);
    renderAt(session, *inst, 3);
    passes = session.newPasses();
    EXPECT_EQ(passes[1].deviceBuffers.buffers[1].elementCount, 100);
    EXPECT_EQ(passes[1].system.dispatchCount, 100);

    // A new image size resizes the buffer counted in pixels.
    inst->clip("Source").setImage(render::gradientImage(4, 2));
    renderAt(session, *inst, 4);
    EXPECT_EQ(session.newPasses()[0].deviceBuffers.buffers[0].elementCount, 8);
}

TEST_F(BuffersRender, TextureResourcesLoadOnceAndAMissingOneLeavesTheFrameRunning) {
    ProbeSession session;
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(4, 4));
    const probe::Pass first = renderAt(session, *inst, 1);
    EXPECT_EQ(first.resourceCount, 0);
    EXPECT_EQ(session.log->containing("[ERROR] Bundled resource 'grade' (file: grade.v2.exr, lookup: grade.v2) not found "
                                      "in embedded data")
                  .size(),
              1u)
        << session.log->dump();
    renderAt(session, *inst, 2);
    EXPECT_EQ(session.log->containing("Bundled resource 'grade'").size(), 1u) << "the load runs once per instance";
}

}  // namespace
