// Final processing of a frame: audio monitor, premultiplication, blend with the source, tool status box.
#pragma once

#include <cstddef>

#include <driver_types.h>
#include <surface_types.h>

#include "cuda/AudioVisualizerData.h"
#include "cuda/CudaHandles.h"
#include "cuda/KernelParameters.h"

// The arrays final processing works in, with their surfaces. An owner that keeps them between
// frames spares a steady frame every device allocation; they are remade when the frame size
// changes. Arrays are declared before the surfaces that write them, so the surfaces go first.
struct FinalProcessingArrays {
    cudahandles::ArrayHandle outputArray;
    cudahandles::ArrayHandle sourceArray;
    cudahandles::SurfaceObject outputSurface;
    cudahandles::SurfaceObject sourceSurface;
    int width = 0;
    int height = 0;

    void release() {
        sourceSurface.reset();
        outputSurface.reset();
        sourceArray.reset();
        outputArray.reset();
        width = height = 0;
    }
};

namespace RenderBufferManagerCUDA {

// Finishes the frame in outputBuffer in place: copies it (and, when a source is
// given and params->globalBlend < 1, the source) into CUDA arrays, runs the
// final-processing kernel once and copies the result back. Either buffer may be
// device or host memory; pitches are in bytes. Reads width, height, globalBlend
// and premultiply of params; visualizer may be null (monitor off, no tool status).
// Returns true once the result is back in outputBuffer; on failure logs one ERROR
// line and leaves outputBuffer as it was. With `kept`, the arrays are taken from it and
// left in it for the next frame; without, they are made for this call and freed.
bool applyFinalProcessing(cudaStream_t stream, const SystemParameters* params,
                          const float* sourceBuffer, float* outputBuffer,
                          int width, int height, size_t sourcePitch, size_t outputPitch,
                          const AudioVisualizerData* visualizer, FinalProcessingArrays* kept = nullptr);

}  // namespace RenderBufferManagerCUDA

extern "C" {

// Queues the final-processing kernel on the default stream over width x height
// pixels of outputSurface (sourceSurface 0: no blend). A null visualizer draws as
// an all-zero record. Neither checks the launch nor waits for it.
void launchFinalProcessing(cudaSurfaceObject_t outputSurface, cudaSurfaceObject_t sourceSurface,
                           const SystemParameters* params, const AudioVisualizerData* visualizer,
                           int width, int height);

}  // extern "C"
