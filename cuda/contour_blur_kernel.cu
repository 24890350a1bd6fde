// The contour blur: a separable Gaussian blur of the source's linear-light luminance, one axis per execution.
#include "cuda/DeviceCompat.h"

#include <cuda_runtime.h>

#include "cuda/ContourBlurMath.h"
#include "cuda/KernelLaunchers.h"
#include "cuda/KernelPassLauncher.cuh"
#include "cuda/TextureRead.h"
#include "cuda/KernelParameters.h"

namespace {

// The value the blur averages at (u, v): the source's luminance in the
// horizontal execution, the red channel of that result in the vertical one.
__device__ inline float blurSample(cudaTextureObject_t tex, bool fromColour, float u, float v) {
    const float4 c = readTextureOrZero(tex, u, v);
    return fromColour ? contourLuminance(c.x, c.y, c.z) : c.x;
}

// Gaussian average along one axis around the texel centre (u, v). Taps past
// the border clamp to the edge texel. The loop ends at the first negligible
// weight, and the sum is normalised by the weights actually used.
__device__ inline float blurAlongAxis(cudaTextureObject_t tex, bool fromColour, float u, float v, bool horizontal,
                                      int size, float softness) {
    const float sigma = contourSigma(softness);
    const int radius = contourRadius(softness);
    const float step = 1.0f / static_cast<float>(size);

    const float centreWeight = gaussianWeight(0, sigma);
    float sum = blurSample(tex, fromColour, u, v) * centreWeight;
    float weightSum = centreWeight;
    for (int d = 1; d <= radius; ++d) {
        const float w = gaussianWeight(d, sigma);
        if (w < kMinTapWeight) break;
        const float delta = static_cast<float>(d) * step;
        float before, after;
        if (horizontal) {
            before = blurSample(tex, fromColour, fminf(fmaxf(u - delta, 0.0f), 1.0f), v);
            after = blurSample(tex, fromColour, fminf(fmaxf(u + delta, 0.0f), 1.0f), v);
        } else {
            before = blurSample(tex, fromColour, u, fminf(fmaxf(v - delta, 0.0f), 1.0f));
            after = blurSample(tex, fromColour, u, fminf(fmaxf(v + delta, 0.0f), 1.0f));
        }
        sum += w * (before + after);
        weightSum += 2.0f * w;
    }
    return weightSum > kMinWeightSum ? sum / weightSum : 0.0f;
}

__device__ inline float4 grey(float y) { return make_float4(y, y, y, 1.0f); }

}  // namespace

// Execution 0 blurs the source's luminance horizontally; execution 1 blurs that
// result (the working image) vertically. Disabled, or too soft to blur, it
// passes the unblurred luminance through.
__global__ void contour_blurKernel(SystemParameters system, PipelineParameters pipeline,
                                   cudaTextureObject_t workingImage, SourceConnections sources,
                                   cudaSurfaceObject_t output, AnimatedParameters params,
                                   BundledResources resources, DeviceBuffers buffers) {
    (void)pipeline;
    (void)resources;
    (void)buffers;
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= system.width || y >= system.height) return;

    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(system.width);
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(system.height);
    const cudaTextureObject_t source = sources.sources[0].texture;
    const bool enabled = params.boolValues[kContourEnableSlot] != 0;
    const float softness = contourSoftness(params.floatValues[kContourSoftnessSlot]);
    const int execution = system.currentKernelExecution;

    float4 result;
    if (!enabled || (softness < kMinBlurSoftness && execution == 0)) {
        result = grey(blurSample(source, true, u, v));
    } else if (softness < kMinBlurSoftness) {
        result = readTextureOrZero(workingImage, u, v);  // nothing to blur: keep the first pass
    } else if (execution == 0) {
        result = grey(blurAlongAxis(source, true, u, v, true, system.width, softness));
    } else if (execution == 1) {
        result = grey(blurAlongAxis(workingImage, false, u, v, false, system.height, softness));
    } else {
        return;
    }
    surf2Dwrite(result, output, x * static_cast<int>(sizeof(float4)), y);
}

extern "C" void call_contour_blur_kernel_Pass(cudaStream_t stream, const SystemParameters* systemParams,
                                              const PipelineParameters* pipelineParams,
                                              const SourceConnections* sources,
                                              const AnimatedParameters* animatedParams,
                                              const BundledResources* resources,
                                              const DeviceBuffers* deviceBuffers, const char* kernelName,
                                              cudaTextureObject_t inputTexture,
                                              cudaSurfaceObject_t outputSurface, void* launchSetup) {
    // The blur's per-pixel work has nothing worth setting up once per launch.
    (void)kernelName;
    (void)launchSetup;
    launchEffectKernelPass(contour_blurKernel, stream, systemParams, pipelineParams, sources, animatedParams,
                           resources, deviceBuffers, inputTexture, outputSurface);
}
