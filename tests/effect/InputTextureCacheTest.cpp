// The instance's input-texture cache on the CPU stand-in: which frames re-make an entry, what
// a failure leaves behind, and that clean-up and destruction release everything.
#include "effect/InputTextureCache.h"

#include <gtest/gtest.h>

#include <vector>

#include <cuda_runtime_api.h>

#include "tests/cuda_cpu/CudaCpuControl.h"

namespace {

constexpr int kPixelBytes = 16;

// Host RGBA float pixels of a width x height image, rows packed.
std::vector<float> hostPixels(int width, int height) {
    return std::vector<float>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.5f);
}

class InputTextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override { expectNoLeak(); }
    static void expectNoLeak() {
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
};

// One frame of the "Source" input: which buffer it comes from and its size.
struct Frame {
    const char* why;
    int buffer;  // index into the test's two host buffers
    int width;
    int height;
    InputTextureCache::Counts after;
    long arraysAfter;  // cudaMallocArray calls so far
};

const Frame kFrames[] = {
    {"a first frame makes the entry", 0, 4, 3, {1, 0, 0}, 1},
    {"the same buffer and size refresh it in place", 0, 4, 3, {1, 0, 1}, 1},
    {"a new size re-makes it", 0, 2, 3, {1, 1, 1}, 2},
    {"a new buffer of that size re-makes it", 1, 2, 3, {1, 2, 1}, 3},
    {"and that buffer again refreshes", 1, 2, 3, {1, 2, 2}, 3},
};

TEST_F(InputTextureCacheTest, FramesRefreshOrRemakeTheirEntry) {
    std::vector<float> buffers[2] = {hostPixels(4, 3), hostPixels(4, 3)};
    {
        InputTextureCache cache;
        for (const Frame& f : kFrames) {
            SCOPED_TRACE(f.why);
            const cudaTextureObject_t texture = cache.obtainTexture(
                "Source", f.width, f.height, buffers[f.buffer].data(), f.width * kPixelBytes, TextureUploadContext{});
            ASSERT_NE(texture, 0u);
            EXPECT_EQ(cache.texture("Source"), texture);
            EXPECT_EQ(cache.size(), 1u);
            const InputTextureCache::Counts counts = cache.counts();
            EXPECT_EQ(counts.created, f.after.created);
            EXPECT_EQ(counts.recreated, f.after.recreated);
            EXPECT_EQ(counts.refreshed, f.after.refreshed);
            EXPECT_EQ(cudacpu::callCount("cudaMallocArray"), f.arraysAfter);
            // A re-made entry gave its old array and texture back at once.
            const cudacpu::LeakReport alive = cudacpu::leakReport();
            EXPECT_EQ(alive.arrays, 1u);
            EXPECT_EQ(alive.textures, 1u);
        }
    }
    // The cache's own destruction released the entry.
}

TEST_F(InputTextureCacheTest, AFailedCreationLeavesNoEntryAndTheNextFrameTriesAgain) {
    std::vector<float> small = hostPixels(2, 2), large = hostPixels(4, 4);
    InputTextureCache cache;
    ASSERT_NE(cache.obtainTexture("Source", 2, 2, small.data(), 2 * kPixelBytes, TextureUploadContext{}), 0u);
    for (const char* failing : {"cudaMallocArray", "cudaMemcpy2DToArrayAsync", "cudaCreateTextureObject"}) {
        SCOPED_TRACE(failing);
        cudacpu::failNthCall(failing, 1, cudaErrorMemoryAllocation);
        EXPECT_EQ(cache.obtainTexture("Source", 4, 4, large.data(), 4 * kPixelBytes, TextureUploadContext{}), 0u);
        cudacpu::clearFailures();
        cudaGetLastError();
        // Neither the old image's texture nor a half-made one stays under the name.
        EXPECT_EQ(cache.texture("Source"), 0u);
        EXPECT_EQ(cache.size(), 0u);
        expectNoLeak();
        ASSERT_NE(cache.obtainTexture("Source", 2, 2, small.data(), 2 * kPixelBytes, TextureUploadContext{}), 0u);
    }
}

TEST_F(InputTextureCacheTest, DefaultTexturesAreMadeAllOrNone) {
    InputTextureCache cache;
    EXPECT_EQ(cache.getDefaultTexture(InputTextureCache::kBlack), 0u) << "none before creation";
    cudacpu::failNthCall("cudaMallocArray", 2, cudaErrorMemoryAllocation);
    EXPECT_FALSE(cache.createDefaultTextures(8, 8));
    cudacpu::clearFailures();
    EXPECT_FALSE(cache.defaultTexturesCreated());
    expectNoLeak();  // the black texture made before the failure included

    ASSERT_TRUE(cache.createDefaultTextures(8, 8));
    const struct {
        int mode;
        bool texture;
    } modes[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        EXPECT_EQ(cache.getDefaultTexture(m.mode) != 0, m.texture);
    }
    EXPECT_NE(cache.getDefaultTexture(InputTextureCache::kBlack), cache.getDefaultTexture(InputTextureCache::kWhite));
}

TEST_F(InputTextureCacheTest, CleanupReleasesEverythingAndMayRunTwice) {
    std::vector<float> pixels = hostPixels(3, 2);
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 8 * 2 * kPixelBytes), cudaSuccess);
    InputTextureCache cache;
    ASSERT_TRUE(cache.createDefaultTextures(3, 2));
    ASSERT_NE(cache.obtainTexture("Source", 3, 2, pixels.data(), 3 * kPixelBytes, TextureUploadContext{}), 0u);
    ASSERT_NE(cache.obtainTexture("Matte", 8, 2, device, 8 * kPixelBytes, TextureUploadContext{}), 0u);

    cache.cleanupTextures();
    cudaFree(device);
    expectNoLeak();  // while the cache still exists
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.defaultTexturesCreated());
    cache.cleanupTextures();
    // And the cache is usable again, as after construction.
    ASSERT_TRUE(cache.createDefaultTextures(3, 2));
    EXPECT_NE(cache.obtainTexture("Source", 3, 2, pixels.data(), 3 * kPixelBytes, TextureUploadContext{}), 0u);
}

}  // namespace
