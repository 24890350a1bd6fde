// Frames that cannot be rendered as asked, through the test host and the test bundle: the
// artist is told why on the instance, the next good frame clears it, no parameter value holds
// the host, and a GPU object that could not be made fails its frame instead of changing it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "ofx/c/ofxMessage.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/RenderHarness.h"
#include "tests/host/TestHost.h"
#include "tests/support/FreshCudaRuntime.h"

namespace {

constexpr int kWidth = 12;
constexpr int kHeight = 8;

class FailedRender : public testcuda::FreshCudaRuntime {
protected:
    static std::unique_ptr<testhost::Instance> instance(testhost::Host& host) {
        auto inst = host.createInstance(kOfxImageEffectContextFilter);
        if (inst) inst->clip("Source").setImage(e2e::hostImage(kWidth, kHeight, e2e::gradientPixel));
        return inst;
    }
};

TEST_F(FailedRender, TheReasonIsShownOnTheInstanceAndTheNextGoodFrameClearsIt) {
    // Without a device or a driver the runtime's words alone ("driver version is insufficient")
    // send the artist after a driver update; the text first says that no GPU could be used.
    struct Case { const char* why; void (*fault)(testhost::Instance&); const char* reason; bool noUsableGpu; };
    const Case cases[] = {
        {"no GPU", [](testhost::Instance&) { cudacpu::setDeviceCount(0); },
         "(CUDA: no CUDA-capable device is detected)", true},
        {"no driver", [](testhost::Instance&) { cudacpu::failNthCall("cudaMalloc", 1, cudaErrorInsufficientDriver); },
         "(CUDA: CUDA driver version is insufficient for CUDA runtime version)", true},
        {"a CUDA failure", [](testhost::Instance&) { cudacpu::failNthCall("cudaMalloc", 1, cudaErrorMemoryAllocation); },
         "(CUDA: out of memory)", false},
        {"a missing input", [](testhost::Instance& inst) { inst.clip("Source").setConnected(false); },
         "Render failed: Failed to fetch input image: Source", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        {
            testhost::Host host(testhost::HostIdentity::generic());
            host.load();
            auto inst = instance(host);
            ASSERT_TRUE(inst);
            c.fault(*inst);
            EXPECT_NE(inst->render(testhost::RenderRequest{}), kOfxStatOK);
            const testhost::MessageRecord* shown = inst->persistentMessage();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->type, kOfxMessageError);
            EXPECT_NE(shown->text.find(c.reason), std::string::npos) << shown->text;
            const std::string noGpu = "No usable NVIDIA GPU or driver was found. Render failed: ";
            EXPECT_EQ(shown->text.rfind(noGpu, 0) == 0, c.noUsableGpu) << shown->text;
            for (const testhost::MessageRecord& m : host.messages()) EXPECT_TRUE(m.persistent) << "a dialog: " << m.text;

            cudacpu::clearFailures();
            cudacpu::setDeviceCount(1);
            inst->clip("Source").setConnected(true);
            ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
            EXPECT_EQ(inst->persistentMessage(), nullptr);
        }
        startFresh();
    }
}

TEST_F(FailedRender, AHostWithoutPersistentMessagesGetsTheFailedStatusAlone) {
    testhost::HostIdentity identity = testhost::HostIdentity::generic();
    identity.withheldSuites = {kOfxMessageSuite};
    testhost::Host host(identity);
    host.load();
    auto inst = instance(host);
    ASSERT_TRUE(inst);
    cudacpu::failNthCall("cudaMalloc", 1, cudaErrorMemoryAllocation);
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatFailed);
    EXPECT_EQ(inst->persistentMessage(), nullptr);
    EXPECT_TRUE(host.messages().empty());
    cudacpu::clearFailures();
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
    EXPECT_TRUE(host.protocolErrors().empty()) << host.protocolErrors().front();
}

// Expressions and some hosts pass values beyond the declared range: at 1e9 the blur would
// never end. The frame must match the one at the declared maximum of 200.
TEST_F(FailedRender, ASoftnessFarPastItsMaximumRendersAsTheMaximum) {
    testhost::Host host(testhost::HostIdentity::generic());
    host.load();
    testhost::Image atMaximum;
    for (double softness : {200.0, 1e9}) {
        SCOPED_TRACE(softness);
        auto inst = instance(host);
        ASSERT_TRUE(inst);
        ASSERT_EQ(inst->setParam("contour_enable", true), kOfxStatOK);
        ASSERT_EQ(inst->setParam("contour_softness", softness), kOfxStatOK);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        if (softness == 200.0) atMaximum = inst->output();
        else EXPECT_TRUE(e2e::sameImage(inst->output(), atMaximum));
    }
}

// Textures of a first frame: the three defaults, the Source, then pipelineOutput_0 (the only
// work buffer one effect execution uses). A work buffer that reads black would give another
// image.
TEST_F(FailedRender, AWorkBufferTextureThatCannotBeMadeFailsTheFrameAndTheNextFrameIsRight) {
    testhost::Host host(testhost::HostIdentity::generic());
    host.load();
    testhost::Image clean;
    {
        auto inst = instance(host);
        ASSERT_TRUE(inst);
        ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
        clean = inst->output();
    }
    auto inst = instance(host);
    ASSERT_TRUE(inst);
    cudacpu::failNthCall("cudaCreateTextureObject", 5, cudaErrorMemoryAllocation);
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatFailed);
    ASSERT_NE(inst->persistentMessage(), nullptr);
    EXPECT_NE(inst->persistentMessage()->text.find("texture of a pipeline work buffer"), std::string::npos)
        << inst->persistentMessage()->text;
    cudacpu::clearFailures();
    ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
    EXPECT_TRUE(e2e::sameImage(inst->output(), clean));
}

}  // namespace
