// Final processing of a frame: audio monitor, premultiplication, blend with the source, tool status box.
#pragma once

#include <cstddef>

#include <driver_types.h>
#include <surface_types.h>

#include "cuda/AudioVisualizerData.h"
#include "cuda/KernelParameters.h"

namespace RenderBufferManagerCUDA {

// Finishes the frame in outputBuffer in place: copies it (and, when a source is
// given and params->globalBlend < 1, the source) into CUDA arrays, runs the
// final-processing kernel once and copies the result back. Either buffer may be
// device or host memory; pitches are in bytes. Reads width, height, globalBlend
// and premultiply of params; visualizer may be null (monitor off, no tool status).
// Returns true once the result is back in outputBuffer; on failure logs one ERROR
// line and leaves outputBuffer as it was.
bool applyFinalProcessing(cudaStream_t stream, const SystemParameters* params,
                          const float* sourceBuffer, float* outputBuffer,
                          int width, int height, size_t sourcePitch, size_t outputPitch,
                          const AudioVisualizerData* visualizer);

}  // namespace RenderBufferManagerCUDA

extern "C" {

// Queues the final-processing kernel on the default stream over width x height
// pixels of outputSurface (sourceSurface 0: no blend). A null visualizer draws as
// an all-zero record. Neither checks the launch nor waits for it.
void launchFinalProcessing(cudaSurfaceObject_t outputSurface, cudaSurfaceObject_t sourceSurface,
                           const SystemParameters* params, const AudioVisualizerData* visualizer,
                           int width, int height);

}  // extern "C"
