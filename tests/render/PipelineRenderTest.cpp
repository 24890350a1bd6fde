// One frame through the render road under the test host, with probe kernels: host and device
// images of awkward sizes, pass order and ping-pong parity, feedback between effect
// executions, failures that must fail the render, and what a steady frame allocates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/render/RenderHarness.h"

namespace {

using render::ProbePlugin;
using render::ProbeSession;

// One input, a blur process of two passes and a main process of one pass, run as many times
// as "main_runs" says; the whole pipeline runs as many times as "effect_runs" says.
const char* const kDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<effect name="Render Probe" category="Tests" version="1.0" debug_level="none">
  <description>Probe of the render road</description>
  <inputs>
    <source name="Source" noinput="error"/>
  </inputs>
  <parameters>
    <parameter name="effect_runs" type="int" label="Effect Runs" default="1" min="1" max="4"/>
    <parameter name="main_runs" type="int" label="Main Runs" default="1" min="1" max="3"/>
    <parameter name="gain" type="float" label="Gain" default="0.5" min="0" max="1"/>
  </parameters>
  <pipeline executions="param:effect_runs">
    <process name="blur"><cuda file="contour_blur.cu" executions="2"/></process>
    <process name="main" executions="param:main_runs"><cuda file="quorvel.cu" executions="1"/></process>
  </pipeline>
</effect>
)";

class PipelineRender : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so every ProbeSession in every test below renders
    // the same one-input, two-process pipeline from kDefinition.
    static void SetUpTestSuite() { ProbePlugin::instance().useDefinition(kDefinition); }

    // The blur reads the Source (the feedback buffer in later executions), the main
    // process reads the blur's result.
    static void sampleTheChain() {
        // Tests call this before session.create(), so the sampling is in place before the instance
        // renders its first frame.
        ProbePlugin::instance().sampleSlot("contour_blur", 0, "Source");
        ProbePlugin::instance().sampleSlot("contour_blur", -1, "effectOutput");
        ProbePlugin::instance().sampleSlot("quorvel", -1, "pipelineOutput_0");
    }

    static void expectNoLeak() {
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        // describe() names whatever is still allocated, so a failure says which buffers or objects
        // were kept.
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
};

// Source (x, y, 0.5, 1) through 2 + 1 passes, each adding 1 to blue.
std::array<float, 4> chainOfThree(int x, int y) { return {float(x), float(y), 3.5f, 1.0f}; }

// One row of the frame table: the host identity factory, whether images live on the device, the
// image size and the row padding of the source and the output.
struct FrameCase {
    const char* why;
    testhost::HostIdentity (*host)();
    bool cuda;  // device images on the host's stream
    int width, height;
    // Bytes added after each source row's pixels, passed to gradientImage; a row of 33 RGBA floats
    // with 48 extra bytes spans 33 * 16 + 48 = 576 bytes.
    int extraRowBytes;
    // Defaults to 0, so rows with six initialisers keep an unpadded output.
    int outputExtraRowBytes = 0;
};

// Sizes of 1 x 1 and odd widths with padding check that no pass assumes rows of width * 16 bytes;
// the last two rows pair a host identity with a memory kind that differs from the plain host or
// device case.
const FrameCase kFrames[] = {
    {"host memory, 1 x 1", testhost::HostIdentity::generic, false, 1, 1, 0},
    {"host memory, 7 x 5", testhost::HostIdentity::generic, false, 7, 5, 0},
    {"host memory, padded source rows, odd width", testhost::HostIdentity::generic, false, 33, 17, 48},
    {"host memory, padded output rows, odd width", testhost::HostIdentity::generic, false, 7, 5, 0, 80},
    {"device memory, 1 x 1", testhost::HostIdentity::nuke, true, 1, 1, 0},
    {"device memory, 7 x 5", testhost::HostIdentity::nuke, true, 7, 5, 0},
    {"device memory, padded source rows", testhost::HostIdentity::nuke, true, 33, 17, 48},
    {"device memory, padded source and output rows", testhost::HostIdentity::nuke, true, 33, 17, 16, 48},
    {"device memory on a CUDA-fallback profile", testhost::HostIdentity::fusion, true, 7, 5, 0},
    {"host memory on a CUDA host without GPU mode", testhost::HostIdentity::resolve, false, 16, 9, 0},
};

TEST_F(PipelineRender, FramesOfEveryKindCarryTheSourceThroughEveryPass) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.why);
        {
            // Each case gets a fresh session built from its own host identity, so no buffers or
            // caches carry over between rows.
            ProbeSession session(c.host());
            sampleTheChain();
            auto inst = session.create();
            inst->clip("Source").setImage(render::gradientImage(c.width, c.height, c.extraRowBytes));
            testhost::RenderRequest request;
            request.cuda = c.cuda;
            request.outputExtraRowBytes = c.outputExtraRowBytes;
            ASSERT_EQ(inst->render(request), kOfxStatOK) << session.log->dump();
            // Blue goes from the gradient's 0.5 to 3.5 only if the Source passes through both blur
            // passes and the main pass, one added per pass.
            EXPECT_TRUE(render::imageMatches(inst->output(), chainOfThree));
            EXPECT_EQ(inst->output().width(), c.width);
            // Float RGBA is 16 bytes a pixel: the row with width 7 and 80 extra bytes expects 7 *
            // 16 + 80 = 192 bytes a row.
            EXPECT_EQ(inst->output().rowBytes, c.width * 16 + c.outputExtraRowBytes);
            EXPECT_EQ(cudacpu::pendingWork(), 0u);
            EXPECT_TRUE(cudacpu::faults().empty());
            EXPECT_TRUE(session.host->protocolErrors().empty());
        }
        expectNoLeak();
    }
}

// At the defaults, one effect run and one main run, this checks the system values each kernel
// receives and the fixed slot layout.
TEST_F(PipelineRender, PassesRunInProcessOrderWithFixedSlots) {
    ProbeSession session;
    sampleTheChain();
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(6, 4));
    ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();

    struct Expected {
        const char* kernel;
        int pass, passes, process, kernelExecution;
    };
    // Two blur passes (kernel executions 0 and 1 of process 0), then one quorvel pass of process
    // 1.
    const Expected expected[] = {{"contour_blur", 0, 2, 0, 0}, {"contour_blur", 1, 2, 0, 1}, {"quorvel", 0, 1, 1, 0}};
    const std::vector<probe::Pass>& passes = session.passes();
    // 3 = 2 blur passes + 1 main pass, in a single pipeline execution.
    ASSERT_EQ(passes.size(), 3u);
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(i);
        const probe::Pass& p = passes[i];
        EXPECT_EQ(p.kernel, expected[i].kernel);
        EXPECT_EQ(p.system.currentPass, expected[i].pass);
        EXPECT_EQ(p.system.totalPasses, expected[i].passes);
        EXPECT_EQ(p.system.currentPipeline, expected[i].process);
        // Counts the processes, blur and main, not the passes.
        EXPECT_EQ(p.system.totalPipelines, 2);
        EXPECT_EQ(p.system.currentKernelExecution, expected[i].kernelExecution);
        EXPECT_EQ(p.system.currentPipelineExecution, 0);
        EXPECT_EQ(p.system.totalPipelineExecutions, 1);
        EXPECT_EQ(p.system.width, 6);
        EXPECT_EQ(p.system.height, 4);
        // Pass 0 reads its sources; later passes read the previous pass.
        EXPECT_EQ(p.inputTexture == 0, p.system.currentPass == 0);
        // The slot order holds whether or not a buffer was made: the Source, then effectOutput,
        // then one buffer for each process in order.
        EXPECT_EQ(render::slotNames(p),
                  (std::vector<std::string>{"Source", "effectOutput", "pipelineOutput_0", "pipelineOutput_1"}));
        // One effect execution: nothing is fed back and the main process writes the output
        // image directly, so only the blur's buffer is made; the others keep their slots empty.
        const bool made[] = {true, false, true, false};
        ASSERT_EQ(p.slots.size(), 4u);
        for (size_t j = 0; j < p.slots.size(); ++j) {
            EXPECT_EQ(p.slots[j].texture != 0, made[j]) << p.slots[j].name;
            // A slot counts as connected exactly when it has a texture, so a kernel can tell an
            // empty slot from a black one.
            EXPECT_EQ(p.slots[j].connected, made[j]) << p.slots[j].name;
        }
        EXPECT_EQ(p.effectName, "Render Probe");
        // Parameters by kind: the ints, then the float.
        EXPECT_EQ(p.animated.intCount, 2);
        EXPECT_EQ(p.animated.intValues[0], 1);
        EXPECT_EQ(p.animated.intValues[1], 1);
        EXPECT_EQ(p.animated.floatCount, 1);
        EXPECT_FLOAT_EQ(p.animated.floatValues[0], 0.5f);
    }
}

// Injects a texture failure for each work buffer in turn and checks that the frame fails, no pass
// runs, and that the same instance renders the next frame.
TEST_F(PipelineRender, AWorkBufferWithoutItsTextureFailsTheFrameAndTheNextFrameMakesItAgain) {
    // Textures of a first frame of two effect executions: the three defaults, the Source,
    // then effectOutput, pipelineOutput_0 and pipelineOutput_1. A slot reading black would
    // render another image.
    const std::vector<std::string> names{"Source", "effectOutput", "pipelineOutput_0", "pipelineOutput_1"};
    // The Nth cudaCreateTextureObject call of the frame: 5, 6 and 7 map through failingTexture - 4
    // to indices 1, 2 and 3 of names, i.e. effectOutput, pipelineOutput_0 and pipelineOutput_1.
    for (int failingTexture : {5, 6, 7}) {
        SCOPED_TRACE(names[static_cast<size_t>(failingTexture - 4)]);
        {
            ProbeSession session;
            sampleTheChain();
            auto inst = session.create();
            inst->clip("Source").setImage(render::gradientImage(7, 5));
            // Two effect executions make all four slots needed, so calls 5 to 7 each create one
            // buffer's texture.
            ASSERT_EQ(inst->setParam("effect_runs", 2), kOfxStatOK);
            cudacpu::failNthCall("cudaCreateTextureObject", failingTexture, cudaErrorMemoryAllocation);
            EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatFailed);
            // The failure must come before any kernel runs; a pass with a missing texture would
            // sample black.
            EXPECT_TRUE(session.passes().empty()) << session.log->dump();
            // The failure leaves a persistent message that names the texture.
            ASSERT_NE(inst->persistentMessage(), nullptr);
            EXPECT_NE(inst->persistentMessage()->text.find("texture"), std::string::npos)
                << inst->persistentMessage()->text;

            // Disarms the injected failure; the same instance must now create the buffers again
            // and render.
            cudacpu::clearFailures();
            ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
            // A successful frame clears the message left by the failed one.
            EXPECT_EQ(inst->persistentMessage(), nullptr);
            // 6 = 3 passes in each of the 2 effect executions, and every slot now has a texture.
            ASSERT_EQ(session.passes().size(), 6u);
            for (const probe::Pass& p : session.passes()) {
                ASSERT_EQ(render::slotNames(p), names);
                for (const auto& slot : p.slots) EXPECT_NE(slot.texture, 0u) << slot.name;
            }
        }
        expectNoLeak();
    }
}

// With effect_runs 2 the result of the first pipeline execution becomes the Source of the second.
TEST_F(PipelineRender, TwoEffectExecutionsFeedTheLastProcessBack) {
    {
        ProbeSession session;
        sampleTheChain();
        auto inst = session.create();
        inst->clip("Source").setImage(render::gradientImage(9, 3));
        ASSERT_EQ(inst->setParam("effect_runs", 2), kOfxStatOK);
        ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
        // 3 passes, fed back, then 3 more.
        EXPECT_TRUE(render::imageMatches(inst->output(),
                                         [](int x, int y) { return std::array<float, 4>{float(x), float(y), 6.5f, 1.0f}; }));
        const std::vector<probe::Pass>& passes = session.passes();
        ASSERT_EQ(passes.size(), 6u);
        for (size_t i = 0; i < passes.size(); ++i) {
            // Passes 0 to 2 belong to execution 0 and passes 3 to 5 to execution 1.
            EXPECT_EQ(passes[i].system.currentPipelineExecution, i < 3 ? 0 : 1) << i;
            EXPECT_EQ(passes[i].system.totalPipelineExecutions, 2) << i;
        }
        // Pass 3 is the first blur pass of the second execution; its sampled slot must be the
        // fed-back effectOutput, not the original Source.
        EXPECT_EQ(passes[3].slots[static_cast<size_t>(passes[3].sampledSlot)].name, "effectOutput");
    }
    expectNoLeak();
}

// The blur's buffer is always made (the main process reads it); effectOutput and the main
// process's own buffer only for a frame with a later run that reads them. A buffer not made
// keeps its slot with texture 0; one made for an earlier frame is kept.
TEST_F(PipelineRender, OnlyTheWorkBuffersAFrameReadsAreMade) {
    // Frames render in order on one instance, so each row's malloc count is what that frame adds
    // to buffers the earlier rows left.
    const struct {
        const char* why;
        int effectRuns, mainRuns;
        std::array<bool, 4> made;  // Source, effectOutput, pipelineOutput_0, pipelineOutput_1
        // Row 1 makes pipelineOutput_0 and the set-up buffer; row 2 adds pipelineOutput_1, row 3
        // effectOutput, and row 4 reuses them all.
        long mallocs;              // linear allocations of the frame
        size_t passes;
        // The main process samples pipelineOutput_0, the blur's buffer, so a second main run
        // recomputes the same 3.5; only effect runs raise blue.
        float blue;
    } frames[] = {
        {"one run of everything (and the launch set-up buffer)", 1, 1, {true, false, true, false}, 2, 3, 3.5f},
        {"the main process runs twice: its second run reads the first", 1, 2, {true, false, true, true}, 1, 4, 3.5f},
        {"fed back: effectOutput is added", 2, 1, {true, true, true, true}, 1, 6, 6.5f},
        {"back to one run: the buffers stay", 1, 1, {true, true, true, true}, 0, 3, 3.5f},
    };
    {
        ProbeSession session;
        sampleTheChain();
        auto inst = session.create();
        inst->clip("Source").setImage(render::gradientImage(6, 4));
        // Rows are not independent: clearing the session between them would void the malloc and
        // made-buffer expectations.
        for (const auto& f : frames) {
            SCOPED_TRACE(f.why);
            ASSERT_EQ(inst->setParam("effect_runs", f.effectRuns), kOfxStatOK);
            ASSERT_EQ(inst->setParam("main_runs", f.mainRuns), kOfxStatOK);
            // Drops the earlier frames' passes so the count below covers this frame only.
            session.clearPasses();
            // cudaMalloc is counted before and after render, so the difference is this frame's
            // linear allocations.
            const long mallocs = cudacpu::callCount("cudaMalloc");
            ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
            EXPECT_EQ(cudacpu::callCount("cudaMalloc") - mallocs, f.mallocs);
            EXPECT_TRUE(render::imageMatches(
                inst->output(), [&](int x, int y) { return std::array<float, 4>{float(x), float(y), f.blue, 1.0f}; }));
            // Taken by value, as a snapshot of this frame's passes.
            const std::vector<probe::Pass> passes = session.newPasses();
            ASSERT_EQ(passes.size(), f.passes);
            for (const probe::Pass& p : passes) {
                ASSERT_EQ(p.slots.size(), 4u);
                // made reflects what earlier frames left: in row 4 effectOutput and
                // pipelineOutput_1 keep textures although this frame does not read them.
                for (size_t j = 0; j < 4; ++j) EXPECT_EQ(p.slots[j].texture != 0, f.made[j]) << p.slots[j].name;
            }
        }
    }
    expectNoLeak();
}

// Expressions and some hosts pass values past the declared range: effect_runs declares at most
// 4 executions, and no value may run more.
TEST_F(PipelineRender, AnExecutionCountPastItsMaximumRunsTheMaximum) {
    {
        ProbeSession session;
        auto inst = session.create();
        inst->clip("Source").setImage(render::gradientImage(3, 2));
        // The parameter accepts the value; the clamp to the declared max of 4 must happen when the
        // pipeline's execution count is read.
        ASSERT_EQ(inst->setParam("effect_runs", 2000000000), kOfxStatOK);
        ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
        // 12 = 4 executions × 3 passes, not 2000000000 × 3.
        ASSERT_EQ(session.passes().size(), 12u);
        EXPECT_EQ(session.passes().back().system.totalPipelineExecutions, 4);
    }
    expectNoLeak();
}

struct FailureCase {
    const char* why;
    // Called after the instance is set up and just before the failing render, so the call counts
    // refer to that frame's calls.
    void (*arm)();
    double blend = 1.0;  // below 1 gives final processing something to do
};

// Each entry fails one step of the frame, by the Nth call of a given CUDA entry point or by a
// launch that faults while running.
const FailureCase kFailures[] = {
    {"a launch that fails", [] { cudacpu::failNthCall("probeKernel", 3, cudaErrorLaunchFailure); }},
    {"a kernel that faults while running",
     [] { cudacpu::failNthLaunchExecution("probeKernel", 2, cudaErrorIllegalAddress); }},
    {"the copy of the last pass into the output",
     [] { cudacpu::failNthCall("cudaMemcpy2DFromArrayAsync", 2, cudaErrorInvalidValue); }},
    // Arrays of a first frame: three default textures, the Source copy, then the ping-pong pair.
    {"the copy of the Source", [] { cudacpu::failNthCall("cudaMallocArray", 4, cudaErrorMemoryAllocation); }},
    {"the ping-pong buffers, even after a pool flush",
     [] { cudacpu::failNthCall("cudaMallocArray", 5, cudaErrorMemoryAllocation);
          // Failing both the 5th and 6th array defeats the single retry after a pool flush, unlike
          // AFailedBufferAllocationIsRetriedOnceAfterAPoolFlush where only the 5th fails and the
          // frame succeeds.
          cudacpu::failNthCall("cudaMallocArray", 6, cudaErrorMemoryAllocation); }},
    {"the pipeline buffers", [] { cudacpu::failNthCall("cudaMalloc", 1, cudaErrorMemoryAllocation); }},
    {"final processing", [] { cudacpu::failNthCall("cudaMemcpy2DFromArrayAsync", 3, cudaErrorInvalidValue); }, 0.5},
};

// After each failure the same instance must render a correct frame once the failures are cleared.
TEST_F(PipelineRender, AFrameThatCouldNotBeRenderedFailsTheRender) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.why);
        {
            ProbeSession session;
            cudacpu::setStickyFaults(false);
            sampleTheChain();
            auto inst = session.create();
            inst->clip("Source").setImage(render::gradientImage(5, 3));
            // Blend is not declared in kDefinition but setParam accepts it, so the plugin provides
            // it.
            if (c.blend != 1.0) {
                ASSERT_EQ(inst->setParam("Blend", c.blend), kOfxStatOK);
            }
            c.arm();
            // Any status other than OK passes; the log line below checks that the error reached
            // setupAndProcess.
            EXPECT_NE(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
            EXPECT_TRUE(session.log->has("ERROR in setupAndProcess: ")) << session.log->dump();
            // Every image was handed back, and the next frame renders without a false
            // concurrency warning.
            EXPECT_TRUE(session.host->protocolErrors().empty());
            cudacpu::clearFailures();
            // Resets Blend to 1.0 so the recovery frame can be compared with chainOfThree.
            ASSERT_EQ(inst->setParam("Blend", 1.0), kOfxStatOK);
            // Later log checks then look only at lines after this mark, so a warning from the
            // failed frame does not count.
            session.log->mark();
            ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
            EXPECT_TRUE(render::imageMatches(inst->output(), chainOfThree));
            EXPECT_FALSE(session.log->has("CONCURRENT RENDER"));
        }
        expectNoLeak();
    }
}

// A single failed array allocation must be retried once after the pool is flushed, and the frame
// then succeeds.
TEST_F(PipelineRender, AFailedBufferAllocationIsRetriedOnceAfterAPoolFlush) {
    ProbeSession session;
    sampleTheChain();
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(5, 3));
    // The first array of the frame's ping-pong set (after the three defaults and the Source).
    cudacpu::failNthCall("cudaMallocArray", 5, cudaErrorMemoryAllocation);
    ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
    EXPECT_TRUE(render::imageMatches(inst->output(), chainOfThree));
    // One recovery attempt is logged and one flush is counted.
    EXPECT_EQ(session.log->containing("attempting pool flush recovery").size(), 1u);
    EXPECT_EQ(ProbePlugin::instance().poolStats(*inst).flushes, 1u);
    EXPECT_TRUE(session.log->has("[INFO] Pool flush recovery succeeded — render proceeding"));
}

// A GPU mode whose kernels the pipeline lacks must fail before any pass runs and leave no image
// unreturned.
TEST_F(PipelineRender, GpuModesWithoutCudaKernelsFailTheRender) {
    testhost::HostIdentity metalHost = testhost::HostIdentity::generic();
    // A generic host that also reports Metal rendering, so a Metal request is possible.
    metalHost.supportsMetalRender = true;
    const struct {
        const char* why;
        testhost::HostIdentity host;
        bool openCL, metal;
        const char* line;
    } cases[] = {
        {"OpenCL only, no CUDA fallback", testhost::HostIdentity::resolve(), true, false,
         "[ERROR] OpenCL no longer supported - use CUDA or Metal"},
        {"Metal: the processes have no kernels for it", metalHost, false, true,
         "[ERROR] Phase 3a.4: Pipeline 0 'blur' has no kernels for metal - skipping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // No sampleTheChain: no pass is expected to run.
        ProbeSession session(c.host);
        auto inst = session.create();
        inst->clip("Source").setImage(render::gradientImage(4, 4));
        testhost::RenderRequest request;
        request.openCL = c.openCL;
        request.metal = c.metal;
        EXPECT_NE(inst->render(request), kOfxStatOK);
        EXPECT_TRUE(session.log->has(c.line)) << session.log->dump();
        EXPECT_TRUE(session.passes().empty());
        EXPECT_TRUE(session.host->protocolErrors().empty());
    }
}

// Three refusals in a row on one instance: a disconnected required input, then a byte source, then
// a byte output.
TEST_F(PipelineRender, MissingInputAndUnsupportedFormatsFailWithTheirMessages) {
    ProbeSession session;
    auto inst = session.create();

    // Source is declared with noinput="error", so a missing image aborts the render.
    inst->clip("Source").setConnected(false);
    EXPECT_NE(inst->render(testhost::RenderRequest{}), kOfxStatOK);
    EXPECT_TRUE(session.log->has(
        "[ERROR] fetchImage returned NULL for required input 'Source' at time 0.000000 — aborting render"))
        << session.log->dump();
    EXPECT_TRUE(session.log->has("[ERROR] ERROR in setupAndProcess: Failed to fetch input image: Source"));

    inst->clip("Source").setConnected(true);
    testhost::Image bytes = render::gradientImage(4, 4);
    bytes.depth = kOfxBitDepthByte;
    inst->clip("Source").setImage(bytes);
    session.log->mark();
    // A refused pixel format gives kOfxStatErrUnsupported specifically, not just any failure.
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatErrUnsupported);
    EXPECT_TRUE(session.log->has("[ERROR] Unsupported pixel format")) << session.log->dump();

    inst->clip("Source").setImage(render::gradientImage(4, 4));
    // The Source is float again; only the output clip asks for bytes.
    inst->clip("Output").props().setString(kOfxImageEffectPropPixelDepth, kOfxBitDepthByte);
    session.log->mark();
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatErrUnsupported);
    EXPECT_TRUE(session.log->has("[ERROR] Unsupported pixel format"));
    // Covers all three renders, as the pass list was never cleared.
    EXPECT_TRUE(session.passes().empty()) << "no pass may run for a refused format";
    EXPECT_TRUE(session.host->protocolErrors().empty());
}

// Renders each window at Blend 1 to capture the effect, then at 0.5 to compare the blend.
TEST_F(PipelineRender, BlendReadsTheSourceUnderTheRenderWindowOnly) {
    ProbeSession session(testhost::HostIdentity::nuke());
    sampleTheChain();
    auto inst = session.create();
    const testhost::Image source = render::gradientImage(12, 8);
    inst->clip("Source").setImage(source);
    testhost::RenderRequest request;
    request.cuda = true;  // device copies: a read past the source's rows is refused by the stand-in

    // The first window lies inside the 12 x 8 source; the second reaches past it on every side.
    const OfxRectI windows[] = {{3, 2, 10, 7},     // inside the source: blended pixel for pixel
                                {-2, -1, 14, 9}};  // beyond it: nothing to blend with
    for (const OfxRectI& window : windows) {
        SCOPED_TRACE(window.x1);
        request.window = window;
        ASSERT_EQ(inst->setParam("Blend", 1.0), kOfxStatOK);
        ASSERT_EQ(inst->render(request), kOfxStatOK) << session.log->dump();
        const testhost::Image effect = inst->output();
        ASSERT_EQ(inst->setParam("Blend", 0.5), kOfxStatOK);
        ASSERT_EQ(inst->render(request), kOfxStatOK) << session.log->dump();
        // x1 alone tells the two windows apart: only the second one starts at a negative x.
        const bool inside = window.x1 >= 0;
        EXPECT_TRUE(render::imageMatches(inst->output(), [&](int x, int y) {
            const float* e = effect.pixel(x, y);
            // Outside the source the output must equal the unblended effect, taken from the Blend
            // 1 frame.
            if (!inside) return std::array<float, 4>{e[0], e[1], e[2], e[3]};
            const float* s = source.pixel(x, y);
            // Blend 0.5: each channel is half effect and half source; e.g. effect blue 3.5 over
            // source blue 0.5 gives 2.0.
            return std::array<float, 4>{0.5f * e[0] + 0.5f * s[0], 0.5f * e[1] + 0.5f * s[1],
                                        0.5f * e[2] + 0.5f * s[2], 0.5f * e[3] + 0.5f * s[3]};
        }));
    }
    EXPECT_TRUE(cudacpu::faults().empty());
}

// Two renders of one instance from two threads must both succeed, one after the other, and leave
// the concurrency count at zero.
TEST_F(PipelineRender, ConcurrentRendersOfOneInstanceAreSerialisedAndCounted) {
    ProbeSession session;
    sampleTheChain();
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(64, 64));
    std::atomic<int> ok{0};
    // Renders on a second thread while this thread renders the same instance.
    std::thread other([&] { ok += inst->render(testhost::RenderRequest{}) == kOfxStatOK ? 1 : 0; });
    ok += inst->render(testhost::RenderRequest{}) == kOfxStatOK ? 1 : 0;
    other.join();
    EXPECT_EQ(ok.load(), 2);
    // Both frames ran all their passes, one after the other.
    EXPECT_EQ(session.passes().size(), 6u);
    session.log->mark();
    ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
    // A third render made alone must not warn: the counter must have dropped back after both
    // renders.
    EXPECT_FALSE(session.log->has("CONCURRENT RENDER")) << "the count must be back to 0";
}

// Drives the per-instance pool directly with five destination keys and checks hits, misses, LRU
// eviction and a flush that keeps one key.
TEST_F(PipelineRender, ThePoolKeepsOneSetPerDestinationAndEvictsTheLeastRecentlyUsed) {
    ProbeSession session;
    auto inst = session.create();
    ProbePlugin& probe = ProbePlugin::instance();
    // Five distinct addresses to use as destination keys; the contents play no part.
    static const char destinations[5] = {};  // addresses only, never read
    const void* a = &destinations[0];
    const void* b = &destinations[1];
    const void* c = &destinations[2];
    const void* d = &destinations[3];
    const void* e = &destinations[4];

    // A host cycling through three HD destinations keeps three managers (room for 4).
    void* managerA = probe.poolLookup(*inst, a, 1920, 1080);
    // Round 0: a hits, b and c miss; round 1: all three hit; with the first lookup of a that gives
    // 4 hits and 3 misses.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(probe.poolLookup(*inst, a, 1920, 1080), managerA);
        probe.poolLookup(*inst, b, 1920, 1080);
        probe.poolLookup(*inst, c, 1920, 1080);
    }
    // Keys are listed from least to most recently used; a, b, c were last touched in that order.
    EXPECT_EQ(probe.poolKeys(*inst), (std::vector<const void*>{a, b, c}));
    BufferPool::Stats stats = probe.poolStats(*inst);
    EXPECT_EQ(stats.hits, 4u);
    EXPECT_EQ(stats.misses, 3u);
    EXPECT_EQ(stats.evictions, 0u);

    // At 4K there is room for two: each miss evicts exactly one, the least recently used.
    probe.poolLookup(*inst, d, 3840, 2160);
    EXPECT_EQ(probe.poolKeys(*inst), (std::vector<const void*>{b, c, d}));
    // e evicts b, now the oldest; c and d stay.
    probe.poolLookup(*inst, e, 3840, 2160);
    EXPECT_EQ(probe.poolKeys(*inst), (std::vector<const void*>{c, d, e}));
    EXPECT_EQ(probe.poolStats(*inst).evictions, 2u);

    // Drops every set except d's: c and e go, so flushedEntries is 2.
    probe.poolFlushExcept(*inst, d);
    EXPECT_EQ(probe.poolKeys(*inst), (std::vector<const void*>{d}));
    stats = probe.poolStats(*inst);
    EXPECT_EQ(stats.flushes, 1u);
    EXPECT_EQ(stats.flushedEntries, 2u);
    EXPECT_EQ(stats.entries, 1u);
}

// Counter deltas of one frame.
struct FrameCounts {
    long mallocs, frees, arrays, arrayFrees, textures, surfaces, copiesToArray, copiesFromArray, copies2D, copies;
    unsigned long long up, down, onDevice;  // bytes copied host to device, device to host, on the device
    // Snapshots the running totals; a frame's counts are the difference of two snapshots taken
    // around its render.
    static FrameCounts now() {
        const cudacpu::ByteCounts bytes = cudacpu::byteCounts();
        return {cudacpu::callCount("cudaMalloc"),
                cudacpu::callCount("cudaFree"),
                cudacpu::callCount("cudaMallocArray"),
                cudacpu::callCount("cudaFreeArray"),
                cudacpu::callCount("cudaCreateTextureObject"),
                cudacpu::callCount("cudaCreateSurfaceObject"),
                cudacpu::callCount("cudaMemcpy2DToArrayAsync") + cudacpu::callCount("cudaMemcpy2DToArray"),
                cudacpu::callCount("cudaMemcpy2DFromArrayAsync") + cudacpu::callCount("cudaMemcpy2DFromArray"),
                cudacpu::callCount("cudaMemcpy2DAsync") + cudacpu::callCount("cudaMemcpy2D"),
                cudacpu::callCount("cudaMemcpyAsync") + cudacpu::callCount("cudaMemcpy"),
                bytes.copyHostToDevice,
                bytes.copyDeviceToHost,
                bytes.copyDeviceToDevice};
    }
    // Subtracts field by field, giving per-frame deltas.
    FrameCounts operator-(const FrameCounts& o) const {
        return {mallocs - o.mallocs,       frees - o.frees,       arrays - o.arrays,
                arrayFrees - o.arrayFrees, textures - o.textures, surfaces - o.surfaces,
                copiesToArray - o.copiesToArray, copiesFromArray - o.copiesFromArray,
                copies2D - o.copies2D,     copies - o.copies,
                up - o.up,                 down - o.down,         onDevice - o.onDevice};
    }
};

// Prints the counts to stdout for reading in the test output; it asserts nothing.
void printCounts(const char* what, const FrameCounts& c) {
    std::printf("[ counts   ] %s: cudaMalloc %ld, cudaFree %ld, cudaMallocArray %ld, cudaFreeArray %ld, "
                "textures %ld, surfaces %ld, copies to arrays %ld, from arrays %ld, 2D %ld, linear %ld; "
                "bytes up %llu, down %llu, on device %llu\n",
                what, c.mallocs, c.frees, c.arrays, c.arrayFrees, c.textures, c.surfaces, c.copiesToArray,
                c.copiesFromArray, c.copies2D, c.copies, c.up, c.down, c.onDevice);
}

// Renders the same image twice and requires the second frame to reuse every buffer and texture the
// first one made.
TEST_F(PipelineRender, ASteadyFrameAtTheDefaultsAllocatesNothing) {
    const struct {
        const char* why;
        testhost::HostIdentity (*host)();
        bool cuda;
    } cases[] = {{"host memory", testhost::HostIdentity::generic, false},
                 {"device memory", testhost::HostIdentity::nuke, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProbeSession session(c.host(), true);
        sampleTheChain();
        auto inst = session.create();
        inst->clip("Source").setImage(render::gradientImage(60, 48));
        testhost::RenderRequest request;
        request.cuda = c.cuda;
        const FrameCounts start = FrameCounts::now();
        ASSERT_EQ(inst->render(request), kOfxStatOK);
        const FrameCounts first = FrameCounts::now() - start;
        const BufferPool::Stats poolBefore = ProbePlugin::instance().poolStats(*inst);
        const InputTextureCache::Counts texturesBefore = ProbePlugin::instance().textureCounts(*inst);
        // Pool and texture-cache stats are read before this snapshot, so they cover only the
        // second frame.
        const FrameCounts before = FrameCounts::now();
        ASSERT_EQ(inst->render(request), kOfxStatOK);
        const BufferPool::Stats poolAfter = ProbePlugin::instance().poolStats(*inst);
        const InputTextureCache::Counts texturesAfter = ProbePlugin::instance().textureCounts(*inst);
        const FrameCounts second = FrameCounts::now() - before;
        printCounts((std::string(c.why) + ", first frame").c_str(), first);
        printCounts((std::string(c.why) + ", second frame").c_str(), second);
        // The test host hands out the same image memory again, as a host's frame cache does,
        // so the pool and the texture cache must hit.
        EXPECT_EQ(poolAfter.misses, poolBefore.misses);
        // One pool lookup for each frame, and it must hit.
        EXPECT_EQ(poolAfter.hits, poolBefore.hits + 1);
        EXPECT_EQ(texturesAfter.created, texturesBefore.created);
        EXPECT_EQ(texturesAfter.recreated, texturesBefore.recreated);
        // The input texture is refreshed, neither created nor recreated.
        EXPECT_EQ(texturesAfter.refreshed, texturesBefore.refreshed + 1);
        EXPECT_TRUE(render::imageMatches(inst->output(), chainOfThree));
        // At Blend 1 without premultiplication final processing would change nothing and
        // does not run: nothing is allocated or freed.
        EXPECT_EQ(second.mallocs, 0);
        EXPECT_EQ(second.frees, 0);
        EXPECT_EQ(second.arrays, 0);
        EXPECT_EQ(second.arrayFrees, 0);
        EXPECT_EQ(second.surfaces, 0);
        // A device image gets a fresh view; a host image is copied into its kept array.
        EXPECT_EQ(second.textures, c.cuda ? 1 : 0);
        EXPECT_EQ(second.copiesToArray, c.cuda ? 0 : 1);
        // The second frame's 0 arrays must be below the first frame's, which made at least one.
        EXPECT_LT(second.arrays, first.arrays);
        // Bytes: a host-memory frame goes up once (the Source) and down once (the result). A
        // device-memory frame crosses the bus only in the test host's own copies (two up, one
        // down).
        const unsigned long long frameBytes = 60ull * 48ull * 16ull;
        // Device case: 2 × 46080 = 92160 bytes up; host case: 46080.
        EXPECT_EQ(second.up, (c.cuda ? 2 : 1) * frameBytes);
        EXPECT_EQ(second.down, frameBytes);
    }
}

}  // namespace
