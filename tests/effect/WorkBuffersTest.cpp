// The work buffers on the CPU stand-in: which pipeline buffers are made and kept, failures
// that leave nothing behind, the feedback copy, and clean-up that may run twice.
#include "effect/WorkBuffers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <cuda_runtime.h>

#include "effect/RenderRules.h"
#include "tests/cuda_cpu/CudaCpuControl.h"

namespace {

constexpr int kWidth = 5;  // odd on purpose: rows padded to the texture pitch
constexpr int kHeight = 3;

class WorkBuffersTest : public testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override {
        cudacpu::clearFailures();
        cudacpu::reset();
    }
    static void expectNothingHeld() {
        const cudacpu::LeakReport live = cudacpu::leakReport();
        EXPECT_TRUE(live.empty()) << live.describe();
    }
};

PipelineBufferNeeds needs(bool effectOutput, std::vector<bool> processOutputs) {
    PipelineBufferNeeds n;
    n.effectOutput = effectOutput;
    n.processOutputs = std::move(processOutputs);
    return n;
}

// Each made buffer has its texture; each other slot has neither.
void expectMade(const PipelineBuffers& buffers, bool effectOutput, const std::vector<bool>& processes) {
    EXPECT_EQ(buffers.effectOutput() != nullptr, effectOutput);
    EXPECT_EQ(buffers.effectOutputTexture() != 0, effectOutput);
    ASSERT_EQ(buffers.processCount(), processes.size());
    size_t made = 0;
    for (size_t i = 0; i < processes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buffers.processOutput(i) != nullptr, processes[i]);
        EXPECT_EQ(buffers.processOutputTexture(i) != 0, processes[i]);
        made += processes[i] ? 1 : 0;
    }
    EXPECT_EQ(buffers.made(), made);
}

TEST_F(WorkBuffersTest, PipelineBuffersGrowAsFramesNeedThemAndAreMadeAgainForANewSize) {
    {
        PipelineBuffers buffers;
        buffers.maintain(kWidth, kHeight, needs(false, {true, false}));
        expectMade(buffers, false, {true, false});
        EXPECT_EQ(cudacpu::leakReport().deviceAllocations, 1u);
        float* blur = buffers.processOutput(0);

        // A frame that feeds back adds what it needs and keeps what was there.
        buffers.maintain(kWidth, kHeight, needs(true, {true, true}));
        expectMade(buffers, true, {true, true});
        EXPECT_EQ(buffers.processOutput(0), blur);

        // Needing less frees nothing; the same needs allocate nothing.
        const long mallocs = cudacpu::callCount("cudaMalloc");
        buffers.maintain(kWidth, kHeight, needs(false, {true, false}));
        expectMade(buffers, true, {true, true});
        EXPECT_EQ(cudacpu::callCount("cudaMalloc"), mallocs);

        // Another size or process count: only what the frame needs, made anew.
        buffers.maintain(kWidth + 1, kHeight, needs(false, {true, false}));
        expectMade(buffers, false, {true, false});
        buffers.maintain(kWidth + 1, kHeight, needs(false, {true, true, false}));
        expectMade(buffers, false, {true, true, false});
        EXPECT_EQ(cudacpu::leakReport().deviceAllocations, 2u);
    }
    expectNothingHeld();
}

TEST_F(WorkBuffersTest, APipelineBufferThatCannotBeMadeLeavesNothingHeld) {
    const struct {
        const char* why;
        const char* function;
        int n;
    } cases[] = {
        // Counted from the failure's arming: effectOutput is made first.
        {"effectOutput", "cudaMalloc", 1},
        {"a process buffer", "cudaMalloc", 2},
        {"the texture of effectOutput", "cudaCreateTextureObject", 1},
        {"the texture of a process buffer", "cudaCreateTextureObject", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PipelineBuffers buffers;
        buffers.maintain(kWidth, kHeight, needs(false, {true, false}));
        cudacpu::failNthCall(c.function, c.n, cudaErrorMemoryAllocation);
        EXPECT_THROW(buffers.maintain(kWidth, kHeight, needs(true, {true, true})), std::runtime_error);
        cudacpu::clearFailures();
        EXPECT_EQ(buffers.processCount(), 0u);
        expectNothingHeld();
        cudacpu::reset();
    }
}

TEST_F(WorkBuffersTest, TheFeedbackCopyTakesTheProcessOutputOrFails) {
    PipelineBuffers buffers;
    EXPECT_FALSE(buffers.feedBack(0, nullptr)) << "nothing made yet";
    buffers.maintain(kWidth, kHeight, needs(false, {true, false}));
    EXPECT_FALSE(buffers.feedBack(0, nullptr)) << "no effectOutput at one effect execution";
    EXPECT_FALSE(buffers.feedBack(1, nullptr)) << "the process's buffer was not made";

    buffers.maintain(kWidth, kHeight, needs(true, {true, true}));
    const size_t bytes = 16 * kWidth;  // one row is enough to tell
    std::vector<float> row(kWidth * 4);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>(i) + 0.5f;
    ASSERT_EQ(cudaMemcpy(buffers.processOutput(1), row.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_TRUE(buffers.feedBack(1, nullptr));
    std::vector<float> back(row.size());
    ASSERT_EQ(cudaMemcpy(back.data(), buffers.effectOutput(), bytes, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back, row);
    EXPECT_FALSE(buffers.feedBack(-1, nullptr));
}

TEST_F(WorkBuffersTest, ReleasingTwiceIsHarmless) {
    XMLEffectDefinition::AccumulationBufferDef trail;
    trail.name = "trail";
    XMLEffectDefinition::DeviceBufferDef bins;
    bins.name = "bins";
    bins.type = "int";
    {
        WorkBuffers buffers;
        buffers.pipeline.maintain(kWidth, kHeight, needs(true, {true, true}));
        buffers.accumulation.maintain({trail}, kWidth, kHeight);
        buffers.device.maintain({bins}, {7}, false, kWidth, kHeight);
        buffers.launchSetup.maintain();
        EXPECT_EQ(buffers.device.record().bufferCount, 1);
        EXPECT_FALSE(cudacpu::leakReport().empty());
        buffers.release();
        expectNothingHeld();
        EXPECT_EQ(buffers.device.record().bufferCount, 0);
        EXPECT_EQ(buffers.launchSetup.get(), nullptr);
        buffers.release();
        expectNothingHeld();
        // Made again after a release, and freed by the destructors.
        buffers.accumulation.maintain({trail}, kWidth, kHeight);
        buffers.launchSetup.maintain();
    }
    expectNothingHeld();
}

TEST_F(WorkBuffersTest, AccumulationBuffersStartClearAndResetTheirStateWhenMade) {
    XMLEffectDefinition::AccumulationBufferDef trail;
    trail.name = "trail";
    AccumulationBuffers buffers;
    buffers.state().valid = true;
    buffers.state().lastTime = 12.0;
    buffers.maintain({trail}, kWidth, kHeight);
    EXPECT_FALSE(buffers.state().valid);
    EXPECT_EQ(buffers.state().lastTime, -1.0);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers.name(0), "trail");
    EXPECT_NE(buffers.texture(0), 0u);
    // The fill is finished when maintain returns, whatever stream reads the buffer next.
    std::vector<float> row(kWidth * 4, 1.0f);
    ASSERT_EQ(cudaMemcpy(row.data(), buffers.buffer(0), row.size() * sizeof(float), cudaMemcpyDeviceToHost),
              cudaSuccess);
    EXPECT_EQ(row, std::vector<float>(kWidth * 4, 0.0f));

    // The same size keeps the buffers and the state.
    buffers.state().valid = true;
    const long mallocs = cudacpu::callCount("cudaMalloc");
    buffers.maintain({trail}, kWidth, kHeight);
    EXPECT_EQ(cudacpu::callCount("cudaMalloc"), mallocs);
    EXPECT_TRUE(buffers.state().valid);
}

}  // namespace
