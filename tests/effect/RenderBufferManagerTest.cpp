// The render buffer manager on the CPU stand-in: ping-pong chaining of passes, reuse and
// reallocation, queries before initialization, allocation failure and clean-up.
#include "effect/RenderBufferManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <cuda_runtime.h>

#include "cuda/AudioVisualizerData.h"
#include "cuda/CudaHandles.h"
#include "cuda/DeviceCompat.h"
#include "cuda/KernelParameters.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/effect/LogCapture.h"

namespace {

constexpr int kWidth = 3;  // odd on purpose: 48-byte rows
constexpr int kHeight = 2;
constexpr float kCleared = -1000.0f;

// A pass that leaves a trace of the chain it belongs to: every pixel becomes
// (the input's value × 10) + pass + 1, so after passes 0, 1, 2 it holds 123.
__global__ void chainPassKernel(cudaTextureObject_t input, cudaSurfaceObject_t output, int width, int height,
                                int pass) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height) return;
    float previous = 0.0f;
    if (input) previous = tex2D<float4>(input, (x + 0.5f) / width, (y + 0.5f) / height).x;
    const float value = previous * 10.0f + static_cast<float>(pass + 1);
    surf2Dwrite(make_float4(value, value, value, value), output, x * 16, y);
}

__global__ void clearKernel(cudaSurfaceObject_t output, int width, int height) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height) return;
    surf2Dwrite(make_float4(kCleared, kCleared, kCleared, kCleared), output, x * 16, y);
}

// Runs passes 0 … totalPasses − 1 the way the processor does, each after
// clearing its output, so a pass that wrote the array it reads loses its input.
void runChain(RenderBufferManager& manager, int totalPasses) {
    const dim3 block(16, 16);
    const dim3 grid(1, 1);
    for (int pass = 0; pass < totalPasses; ++pass) {
        const cudaSurfaceObject_t output = manager.getOutputSurface(pass);
        TYRN_LAUNCH(clearKernel, grid, block, nullptr, output, kWidth, kHeight);
        TYRN_LAUNCH(chainPassKernel, grid, block, nullptr, manager.getInputTexture(pass), output, kWidth,
                    kHeight, pass);
        ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
    }
}

// The final copy of a run into a host image with padded rows; one value per pixel.
std::vector<float> finalValues(RenderBufferManager& manager, int totalPasses) {
    const int pitch = kWidth * 16 + 32;
    std::vector<float> image(pitch / 4 * kHeight, 0.0f);
    EXPECT_TRUE(manager.copyFinalArrayToBuffer(nullptr, totalPasses, image.data(), kWidth, kHeight, pitch));
    std::vector<float> values;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) values.push_back(image[y * pitch / 4 + x * 4]);
    return values;
}

std::vector<float> filled(float value) { return std::vector<float>(kWidth * kHeight, value); }

class RenderBufferManagerTest : public ::testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override {
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
    testlog::LogCapture log{"QuorvelRenderBufferManagerTest"};
    std::vector<float> destination = std::vector<float>(kWidth * kHeight * 4);
};

TEST_F(RenderBufferManagerTest, PassesChainThroughThePingPongArraysToTheFinalCopy) {
    struct Case { int totalPasses; float result; };
    const Case cases[] = {{1, 1.0f}, {2, 12.0f}, {3, 123.0f}, {4, 1234.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.totalPasses);
        RenderBufferManager manager;
        ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), c.totalPasses));
        runChain(manager, c.totalPasses);
        EXPECT_EQ(finalValues(manager, c.totalPasses), filled(c.result));
        EXPECT_TRUE(cudacpu::faults().empty());
        EXPECT_EQ(log.containing(c.totalPasses % 2 ? "from cudaArrayA" : "from cudaArrayB").size(), 1u);
        log.mark();
    }
}

TEST_F(RenderBufferManagerTest, ARunWithAnotherPassCountReusesTheSet) {
    RenderBufferManager manager;
    ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 3));
    runChain(manager, 3);
    EXPECT_EQ(finalValues(manager, 3), filled(123.0f));
    const long mallocs = cudacpu::callCount("cudaMalloc");
    const long arrays = cudacpu::callCount("cudaMallocArray");

    ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 2));
    EXPECT_EQ(manager.getTotalPasses(), 2);
    EXPECT_EQ(cudacpu::callCount("cudaMalloc"), mallocs);
    EXPECT_EQ(cudacpu::callCount("cudaMallocArray"), arrays);
    EXPECT_EQ(log.containing("[DEBUG] RenderBufferManager: Pass count changed (3→2) but reusing buffers (same size)")
                  .size(),
              1u);
    runChain(manager, 2);
    EXPECT_EQ(finalValues(manager, 2), filled(12.0f));  // B, not what the 3-pass run left in A

    ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 2));
    EXPECT_EQ(log.containing("[DEBUG] RenderBufferManager: Reusing existing buffers (3x2)").size(), 1u);
}

TEST_F(RenderBufferManagerTest, ANewSizeReleasesTheOldSetBeforeAllocating) {
    RenderBufferManager manager;
    ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 1));
    ASSERT_TRUE(manager.initializeCUDA(5, 4, nullptr, destination.data(), 1));
    EXPECT_EQ(manager.getWidth(), 5);
    EXPECT_EQ(manager.getHeight(), 4);
    EXPECT_EQ(log.containing("[DEBUG] RenderBufferManager: Dimensions changed (3x2→5x4) - reallocating").size(), 1u);

    // Exactly one set is alive: the new one, two arrays and no linear memory.
    const cudacpu::LeakReport alive = cudacpu::leakReport();
    EXPECT_EQ(alive.deviceAllocations, 0u);
    EXPECT_EQ(alive.arrays, 2u);
    EXPECT_EQ(alive.arrayBytes, 2u * 5u * 4u * 16u);
    EXPECT_EQ(alive.textures, 2u);
    EXPECT_EQ(alive.surfaces, 2u);
}

TEST_F(RenderBufferManagerTest, QueriesBeforeInitializationRefuse) {
    RenderBufferManager manager;
    EXPECT_EQ(manager.getInputTexture(1), 0u);
    EXPECT_EQ(manager.getOutputSurface(0), 0u);
    EXPECT_EQ(log.errors(), std::vector<std::string>(2, "[ERROR] RenderBufferManager not initialized"));
    log.mark();

    EXPECT_FALSE(manager.copyFinalArrayToBuffer(nullptr, 1, destination.data(), kWidth, kHeight, kWidth * 16));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"[ERROR] RenderBufferManager not initialized for final copy"});
}

TEST_F(RenderBufferManagerTest, FinalProcessingWithoutASetRunsOnlyForTheAudioMonitor) {
    SystemParameters params;
    std::memset(&params, 0, sizeof params);
    params.width = kWidth;
    params.height = kHeight;
    params.globalBlend = 1.0f;
    AudioVisualizerData visualizer;
    std::memset(&visualizer, 0, sizeof visualizer);
    RenderBufferManager manager;
    const int pitch = kWidth * 16;

    struct Case { const AudioVisualizerData* visualizer; bool monitor; bool runs; };
    const Case cases[] = {{nullptr, false, false}, {&visualizer, false, false}, {&visualizer, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor);
        visualizer.showMonitor = c.monitor ? 1 : 0;
        log.mark();
        EXPECT_EQ(manager.applyFinalProcessing(nullptr, &params, nullptr, destination.data(), kWidth, kHeight, pitch,
                                               pitch, c.visualizer),
                  c.runs);
        if (!c.runs) {
            EXPECT_EQ(log.errors(),
                      std::vector<std::string>{"[ERROR] RenderBufferManager not initialized for final processing"});
        }
    }
}

TEST_F(RenderBufferManagerTest, AFailedAllocationLeavesTheManagerEmptyAndARetryCanSucceed) {
    RenderBufferManager manager;
    cudacpu::failNthCall("cudaMallocArray", 2, cudaErrorMemoryAllocation);
    EXPECT_FALSE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 2));
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"[ERROR] Failed to allocate CUDA array B: out of memory",
                                                      "[ERROR] Failed to initialize CUDA buffers"}));
    const cudacpu::LeakReport leaks = cudacpu::leakReport();
    EXPECT_TRUE(leaks.empty()) << leaks.describe();
    EXPECT_EQ(manager.getOutputSurface(0), 0u);

    ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 2));
    runChain(manager, 2);
    EXPECT_EQ(finalValues(manager, 2), filled(12.0f));
}

TEST_F(RenderBufferManagerTest, CleanupReleasesBothSetsAndIsHarmlessTwice) {
    // A source texture for matte injection.
    const cudaChannelFormatDesc format = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
    cudahandles::ArrayHandle sourceArray;
    ASSERT_EQ(cudaMallocArray(sourceArray.out(), &format, kWidth, kHeight, cudaArraySurfaceLoadStore), cudaSuccess);
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = sourceArray.get();
    cudaTextureDesc sampling = {};
    sampling.normalizedCoords = 1;
    cudahandles::TextureObject source;
    ASSERT_EQ(cudaCreateTextureObject(source.out(), &resource, &sampling, nullptr), cudaSuccess);

    {
        RenderBufferManager manager;
        manager.releaseMatteInjectBuffer();  // no set yet: nothing to release
        EXPECT_EQ(cudacpu::callCount("cudaFreeArray"), 0);

        ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 1));
        EXPECT_NE(manager.applyMatteInjection(nullptr, source.get(), 0, 2), 0u);
        manager.cleanup();
        EXPECT_FALSE(manager.isInitialized());
        EXPECT_EQ(cudacpu::callCount("cudaFreeArray"), 3);  // A, B and the matte-inject array
        manager.cleanup();
        EXPECT_EQ(cudacpu::callCount("cudaFreeArray"), 3);

        // The destructor cleans up what a later frame made.
        ASSERT_TRUE(manager.initializeCUDA(kWidth, kHeight, nullptr, destination.data(), 1));
        EXPECT_NE(manager.applyMatteInjection(nullptr, source.get(), 0, 2), 0u);
    }
    source.reset();
    sourceArray.reset();
}

}  // namespace
