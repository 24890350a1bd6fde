// The halftone kernel: one thread per output pixel, RGB or CMYK screens over the Source with
// pattern warps, and its pass launcher.
#include "cuda/DeviceCompat.h"

#include "cuda/HalftoneComposite.h"
#include "cuda/HalftoneParams.h"
#include "cuda/HostDevice.h"
#include "cuda/KernelLaunchers.h"
#include "cuda/KernelPassLauncher.cuh"

namespace {

// Source slots the halftone reads: the effect's input and the contour blur's result.
constexpr int kSourceSlot = 0;
constexpr int kContourSlot = 2;

// Bilinear, clamp-to-edge RGBA float texture read at a normalised coordinate. A slot without
// a texture (handle 0) reads as opaque black: no contour displacement, alpha 1. Reading
// handle 0 on the device would be undefined.
struct HalftoneTexture {
    cudaTextureObject_t texture;

    HD float4 operator()(float u, float v) const {
        float4 black;
        black.x = black.y = black.z = 0.0f;
        black.w = 1.0f;
        if (texture == 0) return black;
#if defined(__CUDA_ARCH__) || defined(QUORVEL_CPU_CUDA)
        return tex2D<float4>(texture, guardTexCoord(u), guardTexCoord(v));
#else
        return black;  // host pass of nvcc: never called
#endif
    }
};

}  // namespace

static_assert(sizeof(HalftoneSetup) <= kLaunchSetupBytes, "the halftone set-up outgrew the launch set-up buffer");

// What every pixel of the launch shares, computed once by a single thread with the same
// device arithmetic each pixel would use.
__global__ void quorvelSetupKernel(SystemParameters systemParams, AnimatedParameters animated,
                                   HalftoneSetup* setup) {
    if (blockIdx.x != 0 || threadIdx.x != 0) return;
    fillHalftoneSetup(*setup, systemParams, animated);
}

namespace {

// The textures arrive as handles, not as the record they came from: see quorvelKernel.
__device__ __forceinline__ void shadeHalftonePixel(int x, int y, const HalftoneSetup& setup,
                                                   cudaTextureObject_t sourceTexture,
                                                   cudaTextureObject_t contourTexture,
                                                   cudaSurfaceObject_t output) {
    const HalftoneTexture source{sourceTexture};
    const HalftoneTexture contour{contourTexture};
    const float4 pixel = halftonePixel(x, y, setup, source, contour);
    surf2Dwrite(pixel, output, x * static_cast<int>(sizeof(float4)), y);
}

}  // namespace

// `setup` was written by quorvelSetupKernel earlier on the same stream; without one (null)
// each thread makes its own. The records are read field by field where the launch put them:
// handing a whole by-value record to a function that is not inlined would give every thread
// a copy of it in local memory.
__global__ void quorvelKernel(SystemParameters systemParams, PipelineParameters,
                              cudaTextureObject_t, SourceConnections sources,
                              cudaSurfaceObject_t output, AnimatedParameters animated,
                              BundledResources, DeviceBuffers, const HalftoneSetup* setup) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= systemParams.width || y >= systemParams.height) return;

    const cudaTextureObject_t sourceTexture = sources.sources[kSourceSlot].texture;
    const cudaTextureObject_t contourTexture = sources.sources[kContourSlot].texture;
    // One path for both: a second inlined copy of the pixel would double its local arrays.
    HalftoneSetup own;
    if (!setup) {
        fillHalftoneSetup(own, systemParams, animated);
        setup = &own;
    }
    shadeHalftonePixel(x, y, *setup, sourceTexture, contourTexture, output);
}

extern "C" void call_quorvel_kernel_Pass(cudaStream_t stream, const SystemParameters* systemParams,
                                         const PipelineParameters* pipelineParams,
                                         const SourceConnections* sources,
                                         const AnimatedParameters* animatedParams,
                                         const BundledResources* resources,
                                         const DeviceBuffers* deviceBuffers, const char*,
                                         cudaTextureObject_t inputTexture,
                                         cudaSurfaceObject_t outputSurface, void* launchSetup) {
    HalftoneSetup* setup = static_cast<HalftoneSetup*>(launchSetup);
    if (setup) {
        TYRN_LAUNCH(quorvelSetupKernel, dim3(1, 1, 1), dim3(1, 1, 1), stream, *systemParams, *animatedParams,
                    setup);
        // A set-up that did not launch left the buffer unwritten: the pass must not read it.
        // The error stays for the pass's launch check, which fails the pass.
        if (cudaPeekAtLastError() != cudaSuccess) return;
    }
    launchEffectKernelPass(quorvelKernel, stream, systemParams, pipelineParams, sources, animatedParams,
                           resources, deviceBuffers, inputTexture, outputSurface,
                           static_cast<const HalftoneSetup*>(setup));
}
