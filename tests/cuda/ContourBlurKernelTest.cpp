// The contour blur kernel run through its pass launcher on the CPU stand-in, over tiny images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <cuda_runtime.h>

#include "cuda/ContourBlurMath.h"
#include "cuda/KernelLaunchers.h"
#include "cuda/KernelParameters.h"
#include "tests/cuda/KernelTestImage.h"
#include "tests/cuda_cpu/CudaCpuControl.h"

namespace {

const float4 kUnwritten = make_float4(-7.0f, -7.0f, -7.0f, -7.0f);

double linearLight(float v) {
    if (!(v > 0.0f)) return 0.0;  // NaN and negatives
    return std::pow(std::min(static_cast<double>(v), 1.0), 2.2);
}

double luminance(float4 c) {
    return 0.2126 * linearLight(c.x) + 0.7152 * linearLight(c.y) + 0.0722 * linearLight(c.z);
}

// A Gaussian of sigma = softness / 3 over a line, edge pixels repeated, taps
// ending at the first weight below 1e-4, normalised by the weights used.
std::vector<double> referenceBlur(const std::vector<double>& line, double softness) {
    const double sigma = std::max(softness / 3.0, 0.001);
    const int n = static_cast<int>(line.size());
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) {
        double sum = line[i];
        double weights = 1.0;
        for (int d = 1; d <= static_cast<int>(std::ceil(2.0 * softness)); ++d) {
            const double w = std::exp(-(d / sigma) * (d / sigma));
            if (w < 1e-4) break;
            sum += w * (line[std::max(i - d, 0)] + line[std::min(i + d, n - 1)]);
            weights += 2.0 * w;
        }
        out[i] = sum / weights;
    }
    return out;
}

float4 grey(double y) {
    const float f = static_cast<float>(y);
    return make_float4(f, f, f, 1.0f);
}

struct BlurPass {
    bool enabled = true;
    float softness = 3.0f;
    int execution = 0;
    cudaTextureObject_t working = 0;  // 0: the launcher picks the source
};

// Runs one pass over an image of the source's size into a fresh output whose
// pixels start as kUnwritten, and returns the output.
std::vector<float4> runPass(cudaTextureObject_t sourceTexture, int width, int height, const BlurPass& pass) {
    SystemParameters system = {};
    system.width = width;
    system.height = height;
    system.currentKernelExecution = pass.execution;
    system.totalKernelExecutions = 2;
    system.totalPipelines = 2;
    PipelineParameters pipeline = {};
    SourceConnections sources = {};
    sources.addExternalInput(sourceTexture, true, "Source", 0, 0, 0, 0, 4);
    AnimatedParameters params = {};
    params.floatValues[kContourSoftnessSlot] = pass.softness;
    params.floatCount = 23;
    params.boolValues[kContourEnableSlot] = pass.enabled ? 1 : 0;
    params.boolCount = 5;
    BundledResources resources = {};
    DeviceBuffers buffers = {};

    KernelTestImage output(width, height, kUnwritten);
    call_contour_blur_kernel_Pass(nullptr, &system, &pipeline, &sources, &params, &resources, &buffers,
                                  "contour_blur", pass.working, output.surface(), nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
    return output.read();
}

// Six colours with distinct luminance, out-of-range channels among them; 3 x 2.
const std::vector<float4> kColours = {
    make_float4(1, 1, 1, 1), make_float4(0.5f, 0.25f, 0.75f, 0.5f), make_float4(2, -1, 0.5f, 1),
    make_float4(0, 0, 0, 0), make_float4(0.1f, 1, 1, 1),             make_float4(0.2f, 0.9f, 0.1f, 1),
};

std::vector<float4> unblurredLuminance(const std::vector<float4>& colours) {
    std::vector<float4> out;
    for (const float4& c : colours) out.push_back(grey(luminance(c)));
    return out;
}

}  // namespace

TEST(ContourBlurKernel, WithoutBlurBothExecutionsWriteTheLuminance) {
    KernelTestImage source(3, 2, kColours);
    KernelTestImage working(3, 2, make_float4(0.25f, 0.5f, 0.75f, 0.25f));
    struct Case { const char* name; bool enabled; float softness; int execution; };
    const Case cases[] = {
        {"disabled, horizontal", false, 20.0f, 0},
        {"disabled, vertical ignores the working image", false, 20.0f, 1},
        {"softness 0.4, horizontal", true, 0.4f, 0},
        {"softness 0.5: the first tap already weighs 0", true, 0.5f, 0},
        {"NaN softness blurs nothing", true, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlurPass pass;
        pass.enabled = c.enabled;
        pass.softness = c.softness;
        pass.execution = c.execution;
        pass.working = working.texture();
        expectPixelsNear(runPass(source.texture(), 3, 2, pass), unblurredLuminance(kColours), 3, 1e-6f);
    }
}

TEST(ContourBlurKernel, NaNChannelCountsAsZero) {
    // Linear filtering spreads a NaN to its neighbours' samples, so the whole image carries it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KernelTestImage source(3, 2, make_float4(nan, 1, 1, 1));
    for (float softness : {0.0f, 3.0f}) {
        BlurPass pass;
        pass.softness = softness;
        expectPixelsNear(runPass(source.texture(), 3, 2, pass), std::vector<float4>(6, grey(0.7152 + 0.0722)), 3,
                         1e-6f);
    }
}

TEST(ContourBlurKernel, TooSoftSecondExecutionCopiesTheWorkingImage) {
    KernelTestImage source(3, 2, kColours);
    std::vector<float4> first = {make_float4(0.1f, 0.2f, 0.3f, 0.25f), make_float4(0.4f, 0.5f, 0.6f, 0.5f),
                                 make_float4(0.7f, 0.8f, 0.9f, 0.75f), make_float4(1, 1, 1, 1),
                                 make_float4(0, 0, 0, 0),              make_float4(3, -1, 2, 0.125f)};
    KernelTestImage working(3, 2, first);
    BlurPass pass;
    pass.softness = 0.4f;
    pass.execution = 1;
    pass.working = working.texture();
    expectPixelsNear(runPass(source.texture(), 3, 2, pass), first, 3, 0.0f);
}

TEST(ContourBlurKernel, HorizontalPassBlursLuminanceWithEdgeRepeat) {
    // Row 0: a white dot next to the left border; row 1: a grey ramp.
    const int w = 9;
    std::vector<float4> pixels(2 * w, make_float4(0, 0, 0, 1));
    pixels[1] = make_float4(1, 1, 1, 1);
    for (int x = 0; x < w; ++x) pixels[w + x] = make_float4(x / 8.0f, x / 8.0f, x / 8.0f, 1);
    KernelTestImage source(w, 2, pixels);

    for (float softness : {3.0f, 6.0f}) {
        SCOPED_TRACE(softness);
        BlurPass pass;
        pass.softness = softness;
        std::vector<float4> expected;
        for (int y = 0; y < 2; ++y) {
            std::vector<double> line;
            for (int x = 0; x < w; ++x) line.push_back(luminance(pixels[y * w + x]));
            for (double v : referenceBlur(line, softness)) expected.push_back(grey(v));
        }
        expectPixelsNear(runPass(source.texture(), w, 2, pass), expected, w, 5e-4f);
    }
}

TEST(ContourBlurKernel, VerticalPassBlursTheRedChannelOfTheWorkingImage) {
    // Column 0 holds a red dot one row above the bottom; green, blue and alpha are noise the pass must ignore.
    const int h = 9;
    std::vector<float4> first(2 * h, make_float4(0, 5, -3, 0.3f));
    first[1 * 2 + 0].x = 1.0f;
    for (int y = 0; y < h; ++y) first[y * 2 + 1].x = 0.5f;
    KernelTestImage working(2, h, first);
    KernelTestImage source(2, h, make_float4(1, 1, 1, 1));  // must not be read

    BlurPass pass;
    pass.execution = 1;
    pass.working = working.texture();
    std::vector<double> column0(h, 0.0);
    column0[1] = 1.0;
    const std::vector<double> blurred = referenceBlur(column0, 3.0);
    std::vector<float4> expected;
    for (int y = 0; y < h; ++y) {
        expected.push_back(grey(blurred[y]));
        expected.push_back(grey(0.5));
    }
    expectPixelsNear(runPass(source.texture(), 2, h, pass), expected, 2, 5e-4f);
}

TEST(ContourBlurKernel, WhiteStaysWhite) {
    KernelTestImage source(5, 4, make_float4(1, 1, 1, 1));
    for (int execution : {0, 1}) {
        BlurPass pass;
        pass.softness = 20.0f;
        pass.execution = execution;
        pass.working = execution == 1 ? source.texture() : 0;
        expectPixelsNear(runPass(source.texture(), 5, 4, pass), std::vector<float4>(20, grey(1.0)), 5, 1e-6f);
    }
}

TEST(ContourBlurKernel, ThirdExecutionWritesNothing) {
    KernelTestImage source(3, 2, kColours);
    BlurPass pass;
    pass.execution = 2;
    pass.working = source.texture();
    expectPixelsNear(runPass(source.texture(), 3, 2, pass), std::vector<float4>(6, kUnwritten), 3, 0.0f);
}

TEST(ContourBlurKernel, PartialBlocksWriteExactlyTheImage) {
    // 17 x 3 needs a second block column; its threads past the image must not touch the surface.
    KernelTestImage source(17, 3, make_float4(0.5f, 0.5f, 0.5f, 1));
    BlurPass pass;
    const std::vector<float4> out = runPass(source.texture(), 17, 3, pass);
    expectPixelsNear(out, std::vector<float4>(51, grey(luminance(make_float4(0.5f, 0.5f, 0.5f, 1)))), 17, 1e-6f);
}

TEST(ContourBlurKernel, MissingSourceTextureReadsAsBlack) {
    BlurPass pass;
    pass.enabled = false;
    expectPixelsNear(runPass(0, 4, 2, pass), std::vector<float4>(8, grey(0.0)), 4, 0.0f);
}

// Texture samples per pixel: one per tap, the centre and two per tap distance, ending at the
// first distance whose weight exp(-9 d^2 / s^2) falls below 1e-4, that is d <= 1.0116 s.
// Without a blur each execution reads its one sample; an execution past the second reads none.
TEST(ContourBlurKernel, ReadsOneSamplePerTap) {
    const int w = 5, h = 3;
    KernelTestImage source(w, h, kColours[1]);
    KernelTestImage working(w, h, make_float4(0.5f, 0, 0, 1));
    struct Case { const char* what; bool enabled; float softness; int execution; int samples; };
    const Case cases[] = {
        {"disabled, horizontal", false, 20.0f, 0, 1},
        {"disabled, vertical", false, 20.0f, 1, 1},
        {"softness 0.4, copy", true, 0.4f, 1, 1},
        {"softness 3, horizontal: taps to 3 pixels", true, 3.0f, 0, 7},
        {"softness 3, vertical", true, 3.0f, 1, 7},
        {"softness 20, horizontal: taps to 20 pixels", true, 20.0f, 0, 41},
        {"softness 20, vertical", true, 20.0f, 1, 41},
        // Past the declared maximum of 200 the blur reads what it reads at 200: taps to 202 pixels.
        {"softness 200, horizontal", true, 200.0f, 0, 405},
        {"softness 20000, horizontal", true, 20000.0f, 0, 405},
        {"softness 1e9, vertical", true, 1e9f, 1, 405},
        {"third execution", true, 3.0f, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlurPass pass;
        pass.enabled = c.enabled;
        pass.softness = c.softness;
        pass.execution = c.execution;
        pass.working = working.texture();
        const unsigned long long before = cudacpu::byteCounts().textureFetch;
        runPass(source.texture(), w, h, pass);
        const unsigned long long fetched = cudacpu::byteCounts().textureFetch - before;
        EXPECT_EQ(fetched, static_cast<unsigned long long>(c.samples) * sizeof(float4) * w * h);
    }
}
