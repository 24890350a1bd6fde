// Host-side pass launchers of the effect kernels: plain C declarations for code outside cuda/.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>

#include "cuda/KernelParameters.h"

// Bytes of the launch set-up buffer: device memory that the caller keeps for one launch at a
// time, where a kernel may put what every pixel of the launch shares, computed once.
constexpr size_t kLaunchSetupBytes = 1024;

// One pass of an effect kernel, queued on `stream`. The records are copied into the launch.
// `kernelName` is not read. `inputTexture` 0 lets the launcher pick the working image from
// the source slots. `launchSetup` is a launch set-up buffer of kLaunchSetupBytes, or null,
// when every thread works out the shared values itself (same pixels, more arithmetic).
// Neither synchronises nor checks errors: the caller reads the launch error and synchronises
// the stream right after.
typedef void (*KernelPassFunction)(cudaStream_t stream, const SystemParameters* systemParams,
                                   const PipelineParameters* pipelineParams,
                                   const SourceConnections* sources,
                                   const AnimatedParameters* animatedParams,
                                   const BundledResources* resources,
                                   const DeviceBuffers* deviceBuffers, const char* kernelName,
                                   cudaTextureObject_t inputTexture,
                                   cudaSurfaceObject_t outputSurface, void* launchSetup);

extern "C" {

// Two-pass separable blur of the source luminance ("contour_blur").
void call_contour_blur_kernel_Pass(cudaStream_t stream, const SystemParameters* systemParams,
                                   const PipelineParameters* pipelineParams,
                                   const SourceConnections* sources,
                                   const AnimatedParameters* animatedParams,
                                   const BundledResources* resources,
                                   const DeviceBuffers* deviceBuffers, const char* kernelName,
                                   cudaTextureObject_t inputTexture,
                                   cudaSurfaceObject_t outputSurface, void* launchSetup);

// The halftone ("quorvel").
void call_quorvel_kernel_Pass(cudaStream_t stream, const SystemParameters* systemParams,
                              const PipelineParameters* pipelineParams,
                              const SourceConnections* sources,
                              const AnimatedParameters* animatedParams,
                              const BundledResources* resources,
                              const DeviceBuffers* deviceBuffers, const char* kernelName,
                              cudaTextureObject_t inputTexture,
                              cudaSurfaceObject_t outputSurface, void* launchSetup);

}  // extern "C"
