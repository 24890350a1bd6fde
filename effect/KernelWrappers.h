// Runs one kernel pass: launcher lookup, launch, error check and stream synchronisation.
#pragma once

#include <cuda_runtime_api.h>

#include "cuda/KernelParameters.h"

class XMLEffectDefinition;

// Looks up the launcher of kernelFile (see getKernelPassFunction), queues one
// pass on stream with the six records, reads the launch error and waits for the
// stream. inputTexture 0 lets the launcher choose the working image. launchSetup
// is the caller's launch set-up buffer (kLaunchSetupBytes of device memory, or
// null) that the kernel may use for this pass. Every
// failure (unknown kernel, launch or execution error, exception) is logged at
// ERROR and ends the pass; nothing is thrown. Returns true only when the pass
// ran to completion, so the caller can refuse to hand out a frame whose pass
// did not run.
bool RunGenericCudaKernelPass(cudaStream_t stream, const SystemParameters& systemParams,
                              const PipelineParameters& pipelineParams,
                              const SourceConnections& sources,
                              const AnimatedParameters& animatedParams,
                              const BundledResources& resources,
                              const DeviceBuffers& deviceBuffers,
                              const XMLEffectDefinition& definition, const char* kernelFile,
                              cudaTextureObject_t inputTexture,
                              cudaSurfaceObject_t outputSurface, void* launchSetup = nullptr);
