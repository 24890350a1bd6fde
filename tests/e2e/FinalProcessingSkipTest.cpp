// Final processing runs only for frames it changes: a steady frame at the defaults (Blend 1,
// no premultiplication, no monitor) gets no final-processing kernel and no device allocation.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/RenderHarness.h"
#include "tests/host/TestHost.h"

namespace {

TEST(FinalProcessingSkip, RunsOnlyWhenItChangesTheFrame) {
    testhost::Host host(testhost::HostIdentity::nuke());
    host.load();
    struct Case {
        const char* what;
        double blend;
        bool premultiply;
        bool runs;
    };
    const Case cases[] = {
        {"defaults", 1.0, false, false},
        {"Blend above 1", 1.5, false, false},
        {"Blend not a number", std::numeric_limits<double>::quiet_NaN(), false, false},
        {"Blend 0.5", 0.5, false, true},
        {"premultiplied", 1.0, true, true},
    };
    for (const Case& c : cases) {
        for (bool cuda : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (cuda ? ", device images" : ", host images"));
            std::unique_ptr<testhost::Instance> inst = host.createInstance(kOfxImageEffectContextFilter);
            ASSERT_TRUE(inst);
            inst->clip("Source").setImage(e2e::hostImage(12, 9, e2e::gradientPixel));
            if (c.blend != 1.0) {
                ASSERT_EQ(inst->setParam("Blend", c.blend), kOfxStatOK);
            }
            if (c.premultiply) {
                ASSERT_EQ(inst->setParam("_premultiply_output", true), kOfxStatOK);
            }
            testhost::RenderRequest request;
            request.cuda = cuda;
            ASSERT_EQ(inst->render(request), kOfxStatOK);  // the first frame makes the work buffers

            const long launches = cudacpu::callCount("applyFinalProcessingKernel");
            const long allocations = cudacpu::deviceAllocationCalls();
            ASSERT_EQ(inst->render(request), kOfxStatOK);
            EXPECT_EQ(cudacpu::callCount("applyFinalProcessingKernel") - launches, c.runs ? 1 : 0);
            // When it runs, it works in the arrays the first frame made.
            EXPECT_EQ(cudacpu::deviceAllocationCalls() - allocations, 0);
        }
    }
}

}  // namespace

// Kept arrays follow the frame size: a frame of another size remakes them and matches what a
// fresh instance renders at that size.
TEST(FinalProcessingSkip, KeptArraysFollowTheFrameSize) {
    testhost::Host host(testhost::HostIdentity::nuke());
    host.load();
    auto renderAt = [&](testhost::Instance& inst, int w, int h) {
        inst.clip("Source").setImage(e2e::hostImage(w, h, e2e::gradientPixel));
        EXPECT_EQ(inst.render(testhost::RenderRequest{}), kOfxStatOK);
        return inst.output().data;
    };
    std::unique_ptr<testhost::Instance> kept = host.createInstance(kOfxImageEffectContextFilter);
    std::unique_ptr<testhost::Instance> fresh = host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(kept && fresh);
    ASSERT_EQ(kept->setParam("Blend", 0.5), kOfxStatOK);
    ASSERT_EQ(fresh->setParam("Blend", 0.5), kOfxStatOK);
    renderAt(*kept, 12, 9);
    const long allocations = cudacpu::deviceAllocationCalls();
    const auto resized = renderAt(*kept, 20, 7);
    EXPECT_GT(cudacpu::deviceAllocationCalls() - allocations, 0);
    EXPECT_EQ(resized, renderAt(*fresh, 20, 7));
}
