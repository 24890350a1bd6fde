// The one launch routine behind every effect kernel's pass launcher: working-image choice,
// launch shape and the launch itself, parameterised by the kernel entry.
#pragma once

#include "cuda/DeviceCompat.h"

#include <cstdint>

#include "core/Logger.h"
#include "cuda/KernelParameters.h"

constexpr unsigned int kImageBlockSize = 16;   // threads per block side, image dispatch
constexpr unsigned int kCountBlockSize = 256;  // threads per block, count dispatch

// Texture of source slot k, or 0 for a slot that is not filled (or lies outside the record).
inline cudaTextureObject_t sourceSlotTexture(const SourceConnections& sources, int k) {
    int filled = sources.sourceCount < kMaxSourceConnections ? sources.sourceCount
                                                             : kMaxSourceConnections;
    if (k < 0 || k >= filled) return 0;
    return sources.sources[k].texture;
}

// The working image of a pass started without an input texture, by slot number: with a
// single-input definition slot 0 is the input, slot 1 the previous effect execution's output
// and slot 2 + k the output of process k.
inline cudaTextureObject_t chooseWorkingImage(const SystemParameters& sys,
                                              const SourceConnections& sources) {
    const int cp = sys.currentPipeline;
    const int n = sources.sourceCount;
    // A repeated process execution continues from this process's own previous output.
    if (sys.currentProcessExecution >= 1) return cp + 2 < n ? sourceSlotTexture(sources, cp + 2) : 0;
    // A later effect execution starts its first process from the feedback buffer.
    if (sys.currentPipelineExecution >= 1 && cp == 0) return n >= 2 ? sourceSlotTexture(sources, 1) : 0;
    // A later process starts from the previous process's output.
    if (cp > 0 && cp + 1 < n) return sourceSlotTexture(sources, cp + 1);
    return n >= 1 ? sourceSlotTexture(sources, 0) : 0;
}

struct KernelLaunchShape {
    dim3 grid;
    dim3 block;
};

// One thread per pixel in 16 x 16 blocks, or 256-thread rows over dispatchCount elements.
inline KernelLaunchShape kernelLaunchShape(const SystemParameters& sys) {
    KernelLaunchShape shape;
    if (sys.dispatchCount >= 1) {
        const unsigned int count = static_cast<unsigned int>(sys.dispatchCount);
        shape.block = dim3(kCountBlockSize, 1, 1);
        shape.grid = dim3((count + (kCountBlockSize - 1)) / kCountBlockSize, 1, 1);
    } else {
        const unsigned int w = static_cast<unsigned int>(sys.width);
        const unsigned int h = static_cast<unsigned int>(sys.height);
        shape.block = dim3(kImageBlockSize, kImageBlockSize, 1);
        shape.grid = dim3((w + (kImageBlockSize - 1)) / kImageBlockSize,
                          (h + (kImageBlockSize - 1)) / kImageBlockSize, 1);
    }
    return shape;
}

inline void* textureForLog(cudaTextureObject_t texture) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(texture));
}

// Queues one pass of `kernel` on `stream`. Every effect kernel takes the same eight arguments
// (SystemParameters, PipelineParameters, the working-image texture, SourceConnections, the
// output surface, AnimatedParameters, BundledResources, DeviceBuffers), all by value, so it
// sees the records as they were at launch time; `extra` goes after them for a kernel that
// takes more (the halftone takes its launch set-up). It neither synchronises nor reads the
// error state: the pass runner checks the launch and synchronises right after.
template <typename Kernel, typename... Extra>
inline void launchEffectKernelPass(Kernel kernel, cudaStream_t stream,
                                   const SystemParameters* systemParams,
                                   const PipelineParameters* pipelineParams,
                                   const SourceConnections* sources,
                                   const AnimatedParameters* animatedParams,
                                   const BundledResources* resources,
                                   const DeviceBuffers* deviceBuffers,
                                   cudaTextureObject_t inputTexture,
                                   cudaSurfaceObject_t outputSurface, Extra... extra) {
    const cudaTextureObject_t workingImage =
        inputTexture != 0 ? inputTexture : chooseWorkingImage(*systemParams, *sources);

    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG,
                    "[SMART DEBUG] pipelineExec=%d processExec=%d currentPipeline=%d: "
                    "workingImageTex=%p (numInputs=%d, sourceCount=%d)",
                    systemParams->currentPipelineExecution, systemParams->currentProcessExecution,
                    systemParams->currentPipeline, textureForLog(workingImage), 1,
                    sources->sourceCount);
    for (int i = 0; i < sources->sourceCount && i < kMaxSourceConnections; ++i) {
        log->logMessage(LogLevel::DEBUG, "[SMART DEBUG]   sources[%d].textureObject = %p", i,
                        textureForLog(sources->sources[i].texture));
    }

    const KernelLaunchShape shape = kernelLaunchShape(*systemParams);
    TYRN_LAUNCH(kernel, shape.grid, shape.block, stream, *systemParams, *pipelineParams,
                workingImage, *sources, outputSurface, *animatedParams, *resources,
                *deviceBuffers, extra...);
}
