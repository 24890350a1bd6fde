// Renders from several threads at once, the way hosts render: two instances of the effect at
// the same time, and frames of one instance while the user changes its parameters. Every frame
// must come out as a clean frame of one of the values. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/RenderHarness.h"
#include "tests/host/TestHost.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 10;
constexpr int kFrames = 6;

class ConcurrentRender : public testing::Test {
protected:
    void SetUp() override {
        cudacpu::reset();
        host = std::make_unique<testhost::Host>(testhost::HostIdentity::generic());
        host->load();
    }
    void TearDown() override {
        host.reset();
        EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe();
    }
    std::unique_ptr<testhost::Instance> instance(double frequency) {
        auto inst = host->createInstance(kOfxImageEffectContextFilter);
        if (!inst) return inst;
        inst->clip("Source").setImage(e2e::hostImage(kWidth, kHeight, e2e::gradientPixel));
        EXPECT_EQ(inst->setParam("frequency", frequency), kOfxStatOK);
        EXPECT_EQ(inst->setParam("contour_enable", true), kOfxStatOK);
        return inst;
    }
    testhost::Image cleanFrame(double frequency) {
        auto inst = instance(frequency);
        EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
        return inst->output();
    }
    std::unique_ptr<testhost::Host> host;
};

TEST_F(ConcurrentRender, TwoInstancesRenderAtTheSameTime) {
    const testhost::Image expectedA = cleanFrame(8), expectedB = cleanFrame(12);
    auto a = instance(8), b = instance(12);
    ASSERT_TRUE(a && b);
    std::atomic<int> good{0};
    auto run = [&](testhost::Instance& inst, const testhost::Image& expected) {
        for (int i = 0; i < kFrames; ++i)
            if (inst.render(testhost::RenderRequest{}) == kOfxStatOK && e2e::sameImage(inst.output(), expected)) ++good;
    };
    std::thread first([&] { run(*a, expectedA); });
    std::thread second([&] { run(*b, expectedB); });
    first.join();
    second.join();
    EXPECT_EQ(good.load(), 2 * kFrames);
}

TEST_F(ConcurrentRender, FramesRenderedWhileTheUserChangesAParameterAreEachACleanFrame) {
    const testhost::Image low = cleanFrame(8), high = cleanFrame(12);
    auto inst = instance(8);
    ASSERT_TRUE(inst);
    std::atomic<bool> done{false};
    std::thread edits([&] {
        for (int i = 0; !done; ++i) inst->setParam("frequency", i % 2 ? 8.0 : 12.0);
    });
    int good = 0;
    for (int i = 0; i < kFrames; ++i) {
        if (inst->render(testhost::RenderRequest{}) != kOfxStatOK) continue;
        if (e2e::sameImage(inst->output(), low) || e2e::sameImage(inst->output(), high)) ++good;
    }
    done = true;
    edits.join();
    EXPECT_EQ(good, kFrames);
}

}  // namespace
