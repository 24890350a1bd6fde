// Final processing through its host function on the CPU stand-in: buffers in host or device memory, streams, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <cuda_runtime.h>

#include "cuda/FinalProcessing.h"
#include "tests/cuda/KernelTestImage.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/support/FreshCudaRuntime.h"

namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 3;
constexpr size_t kRowBytes = kWidth * sizeof(float4);

const float4 kPadding = make_float4(-9.0f, -9.0f, -9.0f, -9.0f);

std::vector<float4> effectPixels() {
    std::vector<float4> p;
    for (int i = 0; i < kWidth * kHeight; ++i)
        p.push_back(make_float4(0.1f * i, 1.0f - 0.05f * i, 0.5f, (i % 4) / 3.0f));
    return p;
}

std::vector<float4> sourcePixels() {
    std::vector<float4> p;
    for (int i = 0; i < kWidth * kHeight; ++i) p.push_back(make_float4(0.9f, 0.02f * i, 0.25f, 1.0f - 0.05f * i));
    return p;
}

// Premultiplied by its own alpha, then mixed with the source: blend x effect + (1 - blend) x source.
std::vector<float4> premultipliedBlend(const std::vector<float4>& effect, const std::vector<float4>& source,
                                       float blend) {
    std::vector<float4> out;
    for (size_t i = 0; i < effect.size(); ++i) {
        const float4 e = effect[i];
        const float4 s = source[i];
        const float k = 1.0f - blend;
        out.push_back(make_float4(e.x * e.w * blend + s.x * k, e.y * e.w * blend + s.y * k,
                                  e.z * e.w * blend + s.z * k, e.w * blend + s.w * k));
    }
    return out;
}

// An RGBA float image of kWidth x kHeight with padded rows, in host or device memory.
class PixelBuffer {
public:
    PixelBuffer(bool onDevice, const std::vector<float4>& pixels) : device(onDevice) {
        if (device) {
            EXPECT_EQ(cudaMallocPitch(&memory, &pitchBytes, kRowBytes, kHeight), cudaSuccess);
        } else {
            pitchBytes = kRowBytes + 2 * sizeof(float4);
            hostMemory.assign(pitchBytes / sizeof(float4) * kHeight, kPadding);
            memory = hostMemory.data();
        }
        write(pixels);
    }
    ~PixelBuffer() {
        if (device) cudaFree(memory);
    }

    void write(const std::vector<float4>& pixels) {
        ASSERT_EQ(cudaMemcpy2D(memory, pitchBytes, pixels.data(), kRowBytes, kRowBytes, kHeight,
                               device ? cudaMemcpyHostToDevice : cudaMemcpyHostToHost),
                  cudaSuccess);
    }

    std::vector<float4> read() const {
        std::vector<float4> pixels(kWidth * kHeight);
        EXPECT_EQ(cudaMemcpy2D(pixels.data(), kRowBytes, memory, pitchBytes, kRowBytes, kHeight,
                               device ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost),
                  cudaSuccess);
        return pixels;
    }

    // The bytes between the end of each row and its pitch must never be written.
    void expectPaddingUntouched() const {
        if (device) return;
        const size_t perRow = pitchBytes / sizeof(float4);
        for (int y = 0; y < kHeight; ++y)
            for (size_t x = kWidth; x < perRow; ++x)
                EXPECT_EQ(std::memcmp(&hostMemory[y * perRow + x], &kPadding, sizeof(float4)), 0)
                    << "padding of row " << y;
    }

    float* data() { return static_cast<float*>(memory); }
    size_t pitch() const { return pitchBytes; }

private:
    bool device;
    void* memory = nullptr;
    size_t pitchBytes = 0;
    std::vector<float4> hostMemory;
};

SystemParameters finalParameters(float blend, int premultiply) {
    SystemParameters p = {};
    p.width = kWidth;
    p.height = kHeight;
    p.globalBlend = blend;
    p.premultiply = premultiply;
    return p;
}

}  // namespace

TEST(FinalProcessing, WorksOnHostAndDeviceBuffers) {
    struct Case { const char* name; bool outputOnDevice, sourceOnDevice; };
    const Case cases[] = {
        {"host output, host source", false, false},
        {"device output, device source", true, true},
        {"host output, device source", false, true},
        {"device output, host source", true, false},
    };
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer output(c.outputOnDevice, effectPixels());
        PixelBuffer source(c.sourceOnDevice, sourcePixels());
        const SystemParameters params = finalParameters(0.25f, 1);
        ASSERT_TRUE(RenderBufferManagerCUDA::applyFinalProcessing(stream, &params, source.data(), output.data(),
                                                                  kWidth, kHeight, source.pitch(), output.pitch(),
                                                                  nullptr));
        expectPixelsNear(output.read(), premultipliedBlend(effectPixels(), sourcePixels(), 0.25f), kWidth, 1e-6f);
        output.expectPaddingUntouched();
        expectPixelsNear(source.read(), sourcePixels(), kWidth, 0.0f);
    }
    cudaStreamDestroy(stream);
}

TEST(FinalProcessing, FullBlendNeverReadsTheSource) {
    // With Blend at 1 the source is not needed: NaN in it must not reach the output.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PixelBuffer output(false, effectPixels());
    PixelBuffer source(false, std::vector<float4>(kWidth * kHeight, make_float4(nan, nan, nan, nan)));
    const SystemParameters params = finalParameters(1.0f, 1);
    const long arraysBefore = cudacpu::callCount("cudaMallocArray");
    ASSERT_TRUE(RenderBufferManagerCUDA::applyFinalProcessing(nullptr, &params, source.data(), output.data(), kWidth,
                                                              kHeight, source.pitch(), output.pitch(), nullptr));
    EXPECT_EQ(cudacpu::callCount("cudaMallocArray") - arraysBefore, 1) << "only the output gets an array";
    expectPixelsNear(output.read(), premultipliedBlend(effectPixels(), effectPixels(), 1.0f), kWidth, 1e-6f);
}

TEST(FinalProcessing, HostOutputWaitsForTheCallersStream) {
    // The caller's stream still has to write the (page-locked) host output when final
    // processing starts; the copy is queued and runs only when that stream is synchronised.
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    PixelBuffer rendered(true, effectPixels());
    float4* output = nullptr;
    ASSERT_EQ(cudaMallocHost(reinterpret_cast<void**>(&output), kRowBytes * kHeight), cudaSuccess);
    std::fill(output, output + kWidth * kHeight, make_float4(0, 0, 0, 0));
    ASSERT_EQ(cudaMemcpy2DAsync(output, kRowBytes, rendered.data(), rendered.pitch(), kRowBytes, kHeight,
                                cudaMemcpyDeviceToHost, stream),
              cudaSuccess);
    const SystemParameters params = finalParameters(1.0f, 1);
    ASSERT_TRUE(RenderBufferManagerCUDA::applyFinalProcessing(stream, &params, nullptr,
                                                              reinterpret_cast<float*>(output), kWidth, kHeight, 0,
                                                              kRowBytes, nullptr));
    const std::vector<float4> result(output, output + kWidth * kHeight);
    expectPixelsNear(result, premultipliedBlend(effectPixels(), effectPixels(), 1.0f), kWidth, 1e-6f);
    cudaFreeHost(output);
    cudaStreamDestroy(stream);
}

TEST(FinalProcessing, ToolStatusReachesTheFrame) {
    // 100 x 100: the progress bar covers rows 11 and 12; u 0.3 lies in the fill of 1 of 2.
    const int size = 100;
    std::vector<float> pixels(size * size * 4, 0.5f);
    SystemParameters params = finalParameters(1.0f, 0);
    params.width = size;
    params.height = size;
    AudioVisualizerData viz = {};
    viz.toolRunning = 1;
    viz.progressCurrent = 1;
    viz.progressTotal = 2;
    ASSERT_TRUE(RenderBufferManagerCUDA::applyFinalProcessing(nullptr, &params, nullptr, pixels.data(), size, size, 0,
                                                              size * sizeof(float4), &viz));
    const float* bar = &pixels[(11 * size + 30) * 4];
    EXPECT_FLOAT_EQ(bar[0], 0.3f);
    EXPECT_FLOAT_EQ(bar[1], 0.8f);
    EXPECT_FLOAT_EQ(bar[2], 0.4f);
    EXPECT_FLOAT_EQ(bar[3], 1.0f);
    const float* outside = &pixels[(50 * size + 50) * 4];
    EXPECT_FLOAT_EQ(outside[0], 0.5f);
    EXPECT_FLOAT_EQ(outside[3], 0.5f);
}

TEST(FinalProcessing, LaunchOnSurfacesBlendsInPlace) {
    KernelTestImage output(kWidth, kHeight, effectPixels());
    KernelTestImage source(kWidth, kHeight, sourcePixels());
    const SystemParameters params = finalParameters(0.5f, 0);
    launchFinalProcessing(output.surface(), source.surface(), &params, nullptr, kWidth, kHeight);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float4> expected;
    for (size_t i = 0; i < effectPixels().size(); ++i) {
        const float4 e = effectPixels()[i], s = sourcePixels()[i];
        expected.push_back(make_float4(e.x * 0.5f + s.x * 0.5f, e.y * 0.5f + s.y * 0.5f, e.z * 0.5f + s.z * 0.5f,
                                       e.w * 0.5f + s.w * 0.5f));
    }
    expectPixelsNear(output.read(), expected, kWidth, 1e-6f);
}

// Each pixel reads its output element, and the source element only when it is blended in.
TEST(FinalProcessing, SourceSurfaceIsReadOnlyWhenBlending) {
    struct Case { const char* what; float blend; unsigned long long surfaceReadsPerPixel; };
    const Case cases[] = {{"blend 1", 1.0f, 1}, {"blend 0.5", 0.5f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelTestImage output(kWidth, kHeight, effectPixels());
        KernelTestImage source(kWidth, kHeight, sourcePixels());
        const SystemParameters params = finalParameters(c.blend, 0);
        const unsigned long long before = cudacpu::byteCounts().surfaceRead;
        launchFinalProcessing(output.surface(), source.surface(), &params, nullptr, kWidth, kHeight);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const unsigned long long pixels = static_cast<unsigned long long>(kWidth) * kHeight;
        EXPECT_EQ(cudacpu::byteCounts().surfaceRead - before, c.surfaceReadsPerPixel * sizeof(float4) * pixels);
    }
}

namespace {

// Each test starts from an empty runtime so that whatever a failure leaves behind shows.
class FinalProcessingFailures : public testcuda::FreshCudaRuntime {};

}  // namespace

TEST_F(FinalProcessingFailures, FailedStepLeavesTheOutputAsItWasAndNothingAllocated) {
    struct Case { const char* function; int nth; bool atRun; };
    const Case cases[] = {
        {"cudaMallocArray", 1, false},            // output array
        {"cudaMemcpy2DToArrayAsync", 1, false},   // output copy
        {"cudaCreateSurfaceObject", 1, false},    // output surface
        {"cudaMallocArray", 2, false},            // source array
        {"cudaMemcpy2DToArrayAsync", 2, false},   // source copy
        {"cudaCreateSurfaceObject", 2, false},    // source surface
        {"applyFinalProcessingKernel", 1, false}, // launch
        {"applyFinalProcessingKernel", 1, true},  // kernel fault
        {"cudaMemcpy2DFromArrayAsync", 1, false}, // copy back
    };
    // Device buffers on a stream of the caller's: the copies are queued there, and a failure
    // after them must let them finish before it frees the arrays they write.
    for (bool onDevice : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.function << " #" << c.nth << (c.atRun ? " (run)" : "")
                                              << (onDevice ? ", device buffers" : ", host buffers"));
            cudaStream_t stream = nullptr;
            if (onDevice) {
                ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
            }
            {
                PixelBuffer output(onDevice, effectPixels());
                PixelBuffer source(onDevice, sourcePixels());
                if (c.atRun) cudacpu::failNthLaunchExecution(c.function, c.nth, cudaErrorLaunchFailure);
                else cudacpu::failNthCall(c.function, c.nth, cudaErrorMemoryAllocation);
                const SystemParameters params = finalParameters(0.5f, 1);
                EXPECT_FALSE(RenderBufferManagerCUDA::applyFinalProcessing(stream, &params, source.data(),
                                                                           output.data(), kWidth, kHeight,
                                                                           source.pitch(), output.pitch(), nullptr));
                cudacpu::clearFailures();
                EXPECT_EQ(cudacpu::pendingWork(), 0u) << "work left queued on freed arrays";
                if (!c.atRun) {
                    EXPECT_TRUE(cudacpu::faults().empty()) << cudacpu::faults().front();
                }
                expectPixelsNear(output.read(), effectPixels(), kWidth, 0.0f);
            }
            if (stream) cudaStreamDestroy(stream);
            const cudacpu::LeakReport leaks = cudacpu::leakReport();
            EXPECT_TRUE(leaks.empty()) << leaks.describe();
            startFresh();
        }
    }
}
