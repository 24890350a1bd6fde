// Matte injection on the CPU stand-in: alpha from the matte's luminance or opaque, and the cached array.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <cuda_runtime.h>

#include "core/Logger.h"
#include "cuda/MatteInjectMath.h"
#include "cuda/MatteInjection.h"
#include "tests/cuda/KernelTestImage.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/support/FreshCudaRuntime.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The five values a render buffer manager keeps for matte injection.
struct MatteCache {
    cudaArray_t array = nullptr;
    cudaSurfaceObject_t surface = 0;
    cudaTextureObject_t texture = 0;
    int width = 0;
    int height = 0;

    ~MatteCache() { RenderBufferManagerCUDA::releaseMatteInjectResources(array, surface, texture); }

    cudaTextureObject_t inject(cudaTextureObject_t source, cudaTextureObject_t matte, int mode) {
        return RenderBufferManagerCUDA::applyMatteInjection(nullptr, source, matte, mode, &array, &surface,
                                                            &texture, &width, &height);
    }

    std::vector<float4> read() const {
        std::vector<float4> pixels(static_cast<size_t>(width) * height);
        const size_t row = static_cast<size_t>(width) * sizeof(float4);
        EXPECT_EQ(cudaMemcpy2DFromArray(pixels.data(), row, array, 0, 0, row, height, cudaMemcpyDeviceToHost),
                  cudaSuccess);
        return pixels;
    }

    bool empty() const { return array == nullptr && surface == 0 && texture == 0 && width == 0 && height == 0; }
};

bool textureAlive(cudaTextureObject_t texture) {
    cudaResourceDesc resource = {};
    const bool alive = cudaGetTextureObjectResourceDesc(&resource, texture) == cudaSuccess;
    cudaGetLastError();
    return alive;
}

// The log of this test process, named so that no other test run writes it.
std::string logPath() {
    static const std::string name = "MatteInjectionTest_" + std::to_string(::getpid());
    static const bool opened = [] {
        Logger::getInstance()->setEffectName(name);
        Logger::getInstance()->setDebugLevel(LogLevel::ERROR);
        return true;
    }();
    (void)opened;
    return "/tmp/" + name + "_plugin_log.txt";
}

std::string logText() {
    Logger::getInstance()->flush();
    std::ifstream in(logPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(MatteInjectMath, AlphaFromLuminance) {
    struct Case { const char* name; float r, g, b, alpha; };
    const Case cases[] = {
        {"white", 1, 1, 1, 1.0f},
        {"grey", 0.5f, 0.5f, 0.5f, 0.5f},
        {"red", 1, 0, 0, 0.2126f},
        {"over-range clamps", 2, 2, 2, 1.0f},
        {"negative clamps", -1, 0, 0, 0.0f},
        {"NaN", kNaN, 1, 1, 0.0f},
        {"+infinity", kInf, 0, 0, 0.0f},
        {"-infinity", 0, -kInf, 0, 0.0f},
        {"infinities that cancel", kInf, -kInf, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(matteLuminanceAlpha(c.r, c.g, c.b), c.alpha, 1e-6f);
    }
}

TEST(MatteInjection, AlphaFollowsTheModeAndColourTheSource) {
    const std::vector<float4> colours = {
        make_float4(0.1f, 0.2f, 0.3f, 0.4f), make_float4(1, 0, 0, 0),         make_float4(0, 1, 0, 0.5f),
        make_float4(2, 3, 4, 0.25f),         make_float4(-1, 0.5f, 0.25f, 0), make_float4(0.3f, 0.6f, 0.9f, 0.2f)};
    const std::vector<float4> mattes = {
        make_float4(1, 1, 1, 0),          make_float4(2, 2, 2, 0), make_float4(-1, 0, 0, 1),
        make_float4(0.5f, 0.5f, 0.5f, 0), make_float4(0, 0, 1, 0), make_float4(0, 1, 0, 1)};
    const float matteAlphas[] = {1.0f, 1.0f, 0.0f, 0.5f, 0.0722f, 0.7152f};
    KernelTestImage source(3, 2, colours);
    KernelTestImage matte(3, 2, mattes);

    for (int mode : {1, 0, 2, 7}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        MatteCache cache;
        ASSERT_NE(cache.inject(source.texture(), matte.texture(), mode), 0u);
        EXPECT_EQ(cache.width, 3);
        EXPECT_EQ(cache.height, 2);
        std::vector<float4> expected = colours;
        for (size_t i = 0; i < expected.size(); ++i) expected[i].w = mode == 1 ? matteAlphas[i] : 1.0f;
        expectPixelsNear(cache.read(), expected, 3, 1e-6f);
    }
}

TEST(MatteInjection, NonFiniteMatteGivesTransparency) {
    // Uniform mattes: linear filtering carries a NaN or an infinity into the neighbours' samples.
    KernelTestImage source(3, 2, make_float4(0.5f, 0.25f, 0.125f, 1));
    for (float4 bad : {make_float4(kNaN, 0, 0, 1), make_float4(kInf, 0, 0, 1), make_float4(0, -kInf, 0, 1)}) {
        SCOPED_TRACE(describePixel(bad));
        KernelTestImage matte(3, 2, bad);
        MatteCache cache;
        ASSERT_NE(cache.inject(source.texture(), matte.texture(), 1), 0u);
        expectPixelsNear(cache.read(), std::vector<float4>(6, make_float4(0.5f, 0.25f, 0.125f, 0)), 3, 0.0f);
    }
}

TEST(MatteInjection, LuminanceModeWithoutAMatteTextureStaysOpaque) {
    // A texture handle of 0 must not be sampled, and must not make the whole image transparent.
    const std::vector<float4> colours = {make_float4(0.1f, 0.2f, 0.3f, 0.4f), make_float4(1, 0, 0, 0),
                                         make_float4(0.5f, 0.5f, 0.5f, 0.5f), make_float4(0, 0, 1, 0.25f)};
    KernelTestImage source(2, 2, colours);
    MatteCache cache;
    ASSERT_NE(cache.inject(source.texture(), 0, 1), 0u);
    std::vector<float4> expected = colours;
    for (float4& c : expected) c.w = 1.0f;
    expectPixelsNear(cache.read(), expected, 2, 0.0f);
    EXPECT_TRUE(cudacpu::faults().empty());
}

TEST(MatteInjection, CacheIsReusedUntilTheSizeChanges) {
    KernelTestImage small(4, 2, make_float4(0.5f, 0.5f, 0.5f, 1));
    KernelTestImage other(4, 2, make_float4(0.25f, 0.25f, 0.25f, 1));
    KernelTestImage large(5, 3, make_float4(0.5f, 0.5f, 0.5f, 1));
    MatteCache cache;

    const cudaTextureObject_t first = cache.inject(small.texture(), 0, 2);
    ASSERT_NE(first, 0u);
    const cudaArray_t firstArray = cache.array;
    EXPECT_EQ(cache.inject(other.texture(), 0, 2), first);
    EXPECT_EQ(cache.array, firstArray);
    expectPixelsNear(cache.read(), std::vector<float4>(8, make_float4(0.25f, 0.25f, 0.25f, 1)), 4, 0.0f);

    const cudaTextureObject_t resized = cache.inject(large.texture(), 0, 2);
    ASSERT_NE(resized, 0u);
    EXPECT_EQ(cache.width, 5);
    EXPECT_EQ(cache.height, 3);
    EXPECT_FALSE(textureAlive(first)) << "the old set is destroyed before the new one is made";
    EXPECT_TRUE(textureAlive(resized));
}

TEST(MatteInjection, SizeOfAPitchedSourceComesFromItsDescription) {
    const int width = 3, height = 2;
    float* pixels = nullptr;
    size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(reinterpret_cast<void**>(&pixels), &pitch, width * sizeof(float4), height),
              cudaSuccess);
    const std::vector<float4> colours(width * height, make_float4(0.2f, 0.4f, 0.6f, 0.0f));
    ASSERT_EQ(cudaMemcpy2D(pixels, pitch, colours.data(), width * sizeof(float4), width * sizeof(float4), height,
                           cudaMemcpyHostToDevice),
              cudaSuccess);
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypePitch2D;
    resource.res.pitch2D.devPtr = pixels;
    resource.res.pitch2D.desc = cudaCreateChannelDesc<float4>();
    resource.res.pitch2D.width = width;
    resource.res.pitch2D.height = height;
    resource.res.pitch2D.pitchInBytes = pitch;
    cudaTextureDesc sampling = {};
    sampling.filterMode = cudaFilterModeLinear;
    sampling.normalizedCoords = 1;
    cudaTextureObject_t texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &resource, &sampling, nullptr), cudaSuccess);

    {
        MatteCache cache;
        ASSERT_NE(cache.inject(texture, 0, 2), 0u);
        EXPECT_EQ(cache.width, width);
        EXPECT_EQ(cache.height, height);
        expectPixelsNear(cache.read(), std::vector<float4>(6, make_float4(0.2f, 0.4f, 0.6f, 1.0f)), width, 1e-6f);
    }
    cudaDestroyTextureObject(texture);
    cudaFree(pixels);
}

TEST(MatteInjection, SourcesWithoutAKnownSizeAreRefused) {
    logPath();
    MatteCache cache;
    EXPECT_EQ(cache.inject(0, 0, 1), 0u);
    EXPECT_NE(logText().find("[ERROR] applyMatteInjection: srcTex is null"), std::string::npos);

    // A texture over plain linear memory has no width and height to copy.
    float* linear = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&linear), 64 * sizeof(float4)), cudaSuccess);
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeLinear;
    resource.res.linear.devPtr = linear;
    resource.res.linear.desc = cudaCreateChannelDesc<float4>();
    resource.res.linear.sizeInBytes = 64 * sizeof(float4);
    cudaTextureDesc sampling = {};
    cudaTextureObject_t texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &resource, &sampling, nullptr), cudaSuccess);

    EXPECT_EQ(cache.inject(texture, 0, 1), 0u);
    EXPECT_TRUE(cache.empty());
    const std::string log = logText();
    EXPECT_NE(log.find("[ERROR] applyMatteInjection: unsupported srcTex resource type 2\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[ERROR] applyMatteInjection: failed to read srcTex dimensions\n"), std::string::npos);
    cudaDestroyTextureObject(texture);
    cudaFree(linear);
}

namespace {

// Each test starts from an empty runtime so that the objects it leaves can be counted.
class MatteInjectionFailures : public testcuda::FreshCudaRuntime {};

}  // namespace

TEST_F(MatteInjectionFailures, FailedBuildLeavesNothingBehind) {
    for (const char* function : {"cudaMallocArray", "cudaCreateSurfaceObject", "cudaCreateTextureObject"}) {
        SCOPED_TRACE(function);
        KernelTestImage source(4, 2, make_float4(0.5f, 0.5f, 0.5f, 1));
        const cudacpu::LeakReport before = cudacpu::leakReport();
        {
            MatteCache cache;
            cudacpu::failNthCall(function, 1, cudaErrorMemoryAllocation);
            EXPECT_EQ(cache.inject(source.texture(), 0, 2), 0u);
            EXPECT_TRUE(cache.empty());
            cudacpu::clearFailures();
        }
        const cudacpu::LeakReport after = cudacpu::leakReport();
        EXPECT_EQ(after.arrays, before.arrays) << after.describe();
        EXPECT_EQ(after.surfaces, before.surfaces) << after.describe();
        EXPECT_EQ(after.textures, before.textures) << after.describe();
    }
}

TEST_F(MatteInjectionFailures, FailedRunKeepsTheCache) {
    struct Case { const char* name; bool atLaunch; };
    for (const Case& c : {Case{"launch", true}, Case{"execution", false}}) {
        SCOPED_TRACE(c.name);
        KernelTestImage source(4, 2, make_float4(0.5f, 0.5f, 0.5f, 1));
        MatteCache cache;
        const cudaTextureObject_t built = cache.inject(source.texture(), 0, 2);
        ASSERT_NE(built, 0u);
        if (c.atLaunch) cudacpu::failNthCall("tyrn_matteInjectKernel", 1, cudaErrorLaunchFailure);
        else cudacpu::failNthLaunchExecution("tyrn_matteInjectKernel", 1, cudaErrorLaunchFailure);
        EXPECT_EQ(cache.inject(source.texture(), 0, 2), 0u);
        EXPECT_EQ(cache.texture, built);
        EXPECT_EQ(cache.width, 4);
        cudacpu::clearFailures();
        EXPECT_EQ(cache.inject(source.texture(), 0, 2), built) << "the next frame reuses the kept set";
    }
}

TEST_F(MatteInjectionFailures, ReleaseFreesTheWholeSet) {
    KernelTestImage source(4, 2, make_float4(0.5f, 0.5f, 0.5f, 1));
    const cudacpu::LeakReport before = cudacpu::leakReport();
    {
        MatteCache cache;
        ASSERT_NE(cache.inject(source.texture(), 0, 2), 0u);
        EXPECT_EQ(cudacpu::leakReport().arrays, before.arrays + 1);
    }
    const cudacpu::LeakReport after = cudacpu::leakReport();
    EXPECT_EQ(after.arrays, before.arrays);
    EXPECT_EQ(after.surfaces, before.surfaces);
    EXPECT_EQ(after.textures, before.textures);
}
