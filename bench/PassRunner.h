// The effect's GPU passes run one by one on the CPU stand-in, outside the plug-in: device images,
// the kernel records at the compiled-in definition's defaults, and one call per pass.
#pragma once

#include <cuda_runtime_api.h>

#include <string>
#include <vector>

#include "cuda/KernelParameters.h"

namespace bench {

// A smooth colour gradient, opaque, width x height RGBA floats, row 0 at the bottom.
std::vector<float> makeSourceFrame(int width, int height);

// A four-channel float CUDA array with the effect's texture settings (bilinear, clamp,
// normalised coordinates) and a surface over it.
class DeviceImage {
public:
    DeviceImage(int width, int height, const float* pixels = nullptr);
    ~DeviceImage();
    DeviceImage(const DeviceImage&) = delete;
    DeviceImage& operator=(const DeviceImage&) = delete;

    bool ok() const { return ok_; }
    cudaArray_t array() const { return array_; }
    cudaTextureObject_t texture() const { return texture_; }
    cudaSurfaceObject_t surface() const { return surface_; }
    std::vector<float> read() const;

private:
    int width_, height_;
    bool ok_ = false;
    cudaArray_t array_ = nullptr;
    cudaTextureObject_t texture_ = 0;
    cudaSurfaceObject_t surface_ = 0;
};

// The kernel parameter record at the compiled-in definition's defaults, filled each kind in
// definition order, as the render road fills it.
AnimatedParameters definitionDefaults();
// Overwrites one parameter's slot (components in order); false for an unknown name.
bool setParameter(AnimatedParameters& record, const std::string& name, const std::vector<float>& values);

// The per-pass record of a pass over width x height: process `process` of two, execution
// `execution` of `executions`.
SystemParameters passParameters(int width, int height, int process, int execution, int executions,
                                float timeFrames = 0, float frameRate = 25);

// The source slots of the halftone: the Source, the feedback buffer, the contour blur's output.
SourceConnections sourceSlots(cudaTextureObject_t source, cudaTextureObject_t feedback,
                              cudaTextureObject_t contour);

// One pass, launched and waited for; false when the launch or the pass failed.
bool runContourBlurPass(const SystemParameters& sys, const SourceConnections& sources,
                        const AnimatedParameters& params, cudaTextureObject_t working,
                        cudaSurfaceObject_t output);
bool runHalftonePass(const SystemParameters& sys, const SourceConnections& sources,
                     const AnimatedParameters& params, cudaSurfaceObject_t output);

// The frame's passes in road order over host images: contour blur (two executions), halftone,
// final processing with `blend` and `premultiply`. Returns the output pixels (empty on failure).
std::vector<float> runFrame(int width, int height, const std::vector<float>& source,
                            const AnimatedParameters& params, float timeFrames, float frameRate, float blend,
                            bool premultiply);

}  // namespace bench
