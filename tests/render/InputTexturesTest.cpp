// Textures over host images on the CPU stand-in: zero-copy views of device memory, array
// copies of everything else, refreshes that reuse the array, and 1 x 1 colour textures.
#include "effect/InputTextures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <cuda_runtime_api.h>

#include "tests/cuda_cpu/CudaCpuControl.h"

namespace {

constexpr int kPixelBytes = 16;

// An RGBA float image with padded rows in host or device memory; texel (x, y) holds
// (x + offset, y, 0.25, 1).
class TestImage {
public:
    TestImage(int w, int h, int pitchBytes, bool device) : width(w), height(h), pitch(pitchBytes), onDevice(device) {
        bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
        if (onDevice) {
            EXPECT_EQ(cudaMalloc(&pixels, bytes), cudaSuccess);
        } else {
            host.assign(bytes, 0);
            pixels = host.data();
        }
        fill(0.0f);
    }
    ~TestImage() {
        if (onDevice) cudaFree(pixels);
    }
    void fill(float offset) {
        std::vector<unsigned char> staging(bytes, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                float* p = reinterpret_cast<float*>(staging.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * kPixelBytes);
                p[0] = static_cast<float>(x) + offset;
                p[1] = static_cast<float>(y);
                p[2] = 0.25f;
                p[3] = 1.0f;
            }
        }
        if (onDevice) {
            EXPECT_EQ(cudaMemcpy(pixels, staging.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
        } else {
            host = staging;
            pixels = host.data();
        }
    }
    int width, height, pitch;
    bool onDevice;
    size_t bytes = 0;
    void* pixels = nullptr;

private:
    std::vector<unsigned char> host;
};

// Red channel of every texel of an array, row by row.
std::vector<float> arrayReds(cudaArray_t array, int width, int height) {
    std::vector<float> texels(static_cast<size_t>(width) * height * 4);
    EXPECT_EQ(cudaMemcpy2DFromArray(texels.data(), static_cast<size_t>(width) * kPixelBytes, array, 0, 0,
                                    static_cast<size_t>(width) * kPixelBytes, static_cast<size_t>(height),
                                    cudaMemcpyDeviceToHost),
              cudaSuccess);
    std::vector<float> reds;
    for (size_t i = 0; i < texels.size(); i += 4) reds.push_back(texels[i]);
    return reds;
}

std::vector<float> expectedReds(int width, int height, float offset) {
    std::vector<float> reds;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) reds.push_back(static_cast<float>(x) + offset);
    return reds;
}

class InputTexturesTest : public ::testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override {
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
};

struct MakeCase {
    const char* why;
    int width;
    int pitch;
    bool device;
    bool cudaFallback;
    bool view;  // a zero-copy view rather than an array copy
};

const MakeCase kMakeCases[] = {
    {"host memory is copied", 5, 5 * kPixelBytes + 16, false, false, false},
    {"device memory is viewed in place", 8, 8 * kPixelBytes, true, false, true},
    {"the fallback profile copies device memory", 8, 8 * kPixelBytes, true, true, false},
    {"a pitch a view refuses falls back to a copy", 7, 7 * kPixelBytes, true, false, false},
};

TEST_F(InputTexturesTest, ViewOrCopyByMemoryAndProfile) {
    for (const MakeCase& c : kMakeCases) {
        SCOPED_TRACE(c.why);
        const int height = 3;
        TestImage image(c.width, height, c.pitch, c.device);
        const long arraysBefore = cudacpu::callCount("cudaMallocArray");
        TextureUploadContext context;
        context.cudaFallback = c.cudaFallback;
        TextureCache entry;
        ASSERT_TRUE(makeInputTexture("Source", c.width, height, image.pixels, c.pitch, context, entry));
        EXPECT_NE(entry.texture.get(), 0u);
        EXPECT_EQ(entry.linear, c.view);
        EXPECT_EQ(entry.platform, "cuda");
        EXPECT_EQ(entry.source, image.pixels);
        EXPECT_EQ(cudacpu::callCount("cudaMallocArray") - arraysBefore, c.view ? 0 : 1);
        if (!c.view) {
            EXPECT_EQ(arrayReds(entry.array.get(), c.width, height), expectedReds(c.width, height, 0.0f));
        }
        releaseInputTexture(entry);
        EXPECT_EQ(entry.texture.get(), 0u);
        releaseInputTexture(entry);  // harmless twice
        EXPECT_EQ(cudacpu::pendingWork(), 0u) << "a copy was left queued";
    }
}

TEST_F(InputTexturesTest, UnchangedImagesRefreshTheirEntryWithoutAllocating) {
    const struct {
        const char* why;
        int width;
        bool device;
    } cases[] = {{"host image", 5, false}, {"device image copied after a refused view", 7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TestImage image(c.width, 4, c.width * kPixelBytes, c.device);
        TextureCache entry;
        ASSERT_TRUE(makeInputTexture("Source", c.width, 4, image.pixels, image.pitch, TextureUploadContext{}, entry));
        ASSERT_FALSE(entry.linear);
        const cudaTextureObject_t texture = entry.texture.get();

        image.fill(100.0f);  // the next frame's pixels, same buffer and size
        ASSERT_EQ(chooseTextureCacheStep(&entry, image.pixels, c.width, 4), TextureCacheStep::Refresh);
        const long arrays = cudacpu::callCount("cudaMallocArray");
        const long textures = cudacpu::callCount("cudaCreateTextureObject");
        ASSERT_TRUE(refreshInputTexture("Source", entry, image.pixels, image.pitch, TextureUploadContext{}));
        EXPECT_EQ(cudacpu::callCount("cudaMallocArray"), arrays);
        EXPECT_EQ(cudacpu::callCount("cudaCreateTextureObject"), textures);
        EXPECT_EQ(entry.texture.get(), texture);
        EXPECT_EQ(arrayReds(entry.array.get(), c.width, 4), expectedReds(c.width, 4, 100.0f));
        releaseInputTexture(entry);
    }
}

TEST_F(InputTexturesTest, ViewsAreRemadeOverTheNewPointer) {
    TestImage first(8, 2, 8 * kPixelBytes, true);
    TextureCache entry;
    ASSERT_TRUE(makeInputTexture("Source", 8, 2, first.pixels, first.pitch, TextureUploadContext{}, entry));
    ASSERT_TRUE(entry.linear);
    EXPECT_EQ(chooseTextureCacheStep(&entry, first.pixels, 8, 2), TextureCacheStep::Refresh);
    ASSERT_TRUE(refreshInputTexture("Source", entry, first.pixels, first.pitch, TextureUploadContext{}));
    EXPECT_EQ(cudacpu::callCount("cudaMemcpy2DToArrayAsync"), 0) << "a view never copies";

    TestImage second(8, 2, 8 * kPixelBytes, true);
    EXPECT_EQ(chooseTextureCacheStep(&entry, second.pixels, 8, 2), TextureCacheStep::Recreate);
    EXPECT_EQ(chooseTextureCacheStep(&entry, first.pixels, 8, 3), TextureCacheStep::Recreate);
    EXPECT_EQ(chooseTextureCacheStep(nullptr, first.pixels, 8, 2), TextureCacheStep::Create);
    releaseInputTexture(entry);
}

TEST_F(InputTexturesTest, FailedCopyLeavesNothingBehind) {
    TestImage image(4, 4, 4 * kPixelBytes, false);
    cudacpu::failNthCall("cudaMemcpy2DToArrayAsync", 1, cudaErrorInvalidValue);
    TextureCache entry;
    EXPECT_FALSE(makeInputTexture("Source", 4, 4, image.pixels, image.pitch, TextureUploadContext{}, entry));
    EXPECT_EQ(entry.texture.get(), 0u);
    EXPECT_EQ(entry.array.get(), nullptr);
}

TEST_F(InputTexturesTest, OneByOneTexturesHoldTheirColourOrNothing) {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    cudaArray_t array = nullptr;
    const cudaTextureObject_t texture = tyrnCreate1x1Texture(white, &array);
    ASSERT_NE(texture, 0u);
    ASSERT_NE(array, nullptr);
    float texel[4] = {0, 0, 0, 0};
    ASSERT_EQ(cudaMemcpy2DFromArray(texel, 16, array, 0, 0, 16, 1, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::memcmp(texel, white, sizeof texel), 0);
    cudaDestroyTextureObject(texture);
    cudaFreeArray(array);

    for (const char* failing : {"cudaMallocArray", "cudaMemcpy2DToArray", "cudaCreateTextureObject"}) {
        SCOPED_TRACE(failing);
        cudacpu::failNthCall(failing, 1, cudaErrorMemoryAllocation);
        EXPECT_EQ(tyrnCreate1x1Texture(white, &array), 0u);
        EXPECT_EQ(array, nullptr);
        cudacpu::clearFailures();
    }
}

}  // namespace
